/*
 * Exercises CodeSignature::verify in its two modes: with an empty command it judges the file's own
 * header, with a command it goes by how that command ends. Hand-built ELF headers, written into a
 * temporary directory fresh for each test, feed the first mode, and small shell commands act as
 * the verifier in the second. The running test program serves both as a real executable.
 */
#include "CodeSignature.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Puts class at offset 4, data encoding at 5, type at 16 and machine at 18, then pads with 64 zero
// bytes. Both 16-bit fields go low byte first, so machine 183 becomes b7 00, even when data says
// big-endian.
QByteArray elfHeader(char elfClass, char data, quint16 type, quint16 machine) {
    // The literal is split because \x7f would otherwise take the E as one more hex digit.
    QByteArray header("\x7f"
                      "ELF",
                      4);
    header.append(elfClass).append(data).append(QByteArray(10, '\0'));
    header.append(char(type & 0xff)).append(char(type >> 8));
    header.append(char(machine & 0xff)).append(char(machine >> 8));
    return header + QByteArray(64, '\0');
}

#if defined(__x86_64__)
constexpr quint16 native = 62, foreign = 183;
#else
constexpr quint16 native = 183, foreign = 62;
#endif

class CodeSignatureTest : public ::testing::Test {
protected:
    // The file closes on return, so its bytes are written out before verify opens the path.
    QString file(const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QLatin1String(name));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(CodeSignatureTest, FormatCheckAcceptsOnlyExecutablesForThisMachine) {
    // Types 2 and 3 pass, 1 and 4 do not. The truncated row keeps 19 bytes, which cuts the machine
    // field at offset 18 in half.
    const struct {
        const char* name;
        QByteArray bytes;
        bool accepted;
    } cases[] = {
        {"executable", elfHeader(2, 1, 2, native), true},
        {"static-pie", elfHeader(2, 1, 3, native), true},
        {"other-machine", elfHeader(2, 1, 3, foreign), false},
        {"32-bit", elfHeader(1, 1, 3, native), false},
        {"big-endian", elfHeader(2, 2, 3, native), false},
        {"object-file", elfHeader(2, 1, 1, native), false},
        {"core-dump", elfHeader(2, 1, 4, native), false},
        {"shell-script", "#!/bin/sh\necho codex-cli 0.175.0\n", false},
        {"truncated", elfHeader(2, 1, 3, native).left(19), false},
        {"empty", QByteArray(), false},
    };
    const CodeSignature signature(QStringList{});
    for (const auto& test : cases) {
        EXPECT_EQ(signature.verify(file(test.name, test.bytes), QString()), test.accepted)
            << test.name;
    }
}

TEST_F(CodeSignatureTest, FormatCheckRefusesWhatIsNoFile) {
    const CodeSignature signature(QStringList{});
    EXPECT_TRUE(signature.verify(QCoreApplication::applicationFilePath(), QString()));
    EXPECT_FALSE(signature.verify(dir.path(), QString()));
    EXPECT_FALSE(signature.verify(dir.filePath(QStringLiteral("missing")), QString()));
    // A link to a real program is judged by what it points at.
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(QCoreApplication::applicationFilePath(), link));
    EXPECT_TRUE(signature.verify(link, QString()));
}

// With sh -c the argument after the script becomes $0, so "verifier" fills that place and the path
// and requirement that verify appends arrive as $1 and $2.
TEST_F(CodeSignatureTest, VerifierReplacesTheFormatCheckAndGetsPathAndRequirement) {
    const QString requirement =
        CodeSignature::vendorRequirement(QStringLiteral("2DC432GLL2"), QStringLiteral("codex"));
    EXPECT_EQ(requirement, QStringLiteral("anchor apple generic and certificate "
                                          "leaf[subject.OU] = \"2DC432GLL2\" and identifier "
                                          "\"codex\""));
    const QString script = file("shell-script", "not an executable");
    // The verifier passes only for exactly this file and this requirement.
    const CodeSignature checking(
        {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
         QStringLiteral("[ \"$1\" = \"$EXPECTED_PATH\" ] && [ \"$2\" = \"$EXPECTED_REQ\" ]"),
         QStringLiteral("verifier")});
    // The shell inherits these from the test process, so they must be set before verify starts it.
    qputenv("EXPECTED_PATH", script.toUtf8());
    qputenv("EXPECTED_REQ", requirement.toUtf8());
    EXPECT_TRUE(checking.verify(script, requirement));
    EXPECT_FALSE(checking.verify(script, QString()));
    EXPECT_FALSE(checking.verify(QCoreApplication::applicationFilePath(), requirement));
    qunsetenv("EXPECTED_PATH");
    qunsetenv("EXPECTED_REQ");
}

TEST_F(CodeSignatureTest, VerifierThatFailsHangsOrIsMissingRejects) {
    const QString program = QCoreApplication::applicationFilePath();
    EXPECT_FALSE(CodeSignature({QStringLiteral("/bin/false")}).verify(program, QString()));
    EXPECT_FALSE(CodeSignature({dir.filePath(QStringLiteral("no-such-verifier"))})
                     .verify(program, QString()));
    // The sleep would end with success, so a refusal here comes from the time limit.
    const CodeSignature hanging({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                 QStringLiteral("sleep 30"), QStringLiteral("verifier")},
                                300);
    EXPECT_FALSE(hanging.verify(program, QString()));
}
