#pragma once

#include "OfficePreviews.h"
#include "OfficeTestPlaces.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTest>

#include <optional>

// Stand-ins for LibreOffice: shell scripts that take its arguments, note each start (a line
// "start " and the document's path) through the places' log, then do what the test asks of them
// with `$outdir` (the output folder), `$profile` (the profile folder) and `$document` (the file to
// convert) set, and `note WORDS` writing a line to the log.
namespace OfficeStandIn {

inline QByteArray script(const QByteArray& action) {
    return QByteArrayLiteral(R"(log="${0%/*}/log"
note() { printf '%s\n' "$*" > "$log"; }
profile=; outdir=; prev=
for a in "$@"; do
    case "$a" in -env:UserInstallation=file://*) profile="${a#-env:UserInstallation=file://}";; esac
    [ "$prev" = --outdir ] && outdir="$a"
    prev="$a"
done
document="$prev"
note start "$document"
)") + action;
}

// Writes a small PDF of its own as LibreOffice names it: the document's name with ".pdf".
inline QByteArray convert() {
    return QByteArrayLiteral(R"(name="${document##*/}"
printf '%%PDF-1.4\n%% drawn by the stand-in\n' > "$outdir/${name%.*}.pdf"
)");
}

// Copies the PDF at `pdf` into place, as LibreOffice would have written it.
inline QByteArray copy(const QString& pdf) {
    return QByteArrayLiteral(R"(name="${document##*/}"
cp ')") + QFile::encodeName(pdf) +
           QByteArrayLiteral(R"(' "$outdir/${name%.*}.pdf"
)");
}

// What the stand-ins noted under `word` ("note word TEXT"), in order: each TEXT.
inline QStringList noted(const OfficeTestPlaces& places, const QString& word) {
    QStringList found;
    const QString prefix = word + u' ';
    for (const QString& line : places.notes()) {
        if (line.startsWith(prefix))
            found << line.mid(prefix.size());
    }
    return found;
}

// The documents the stand-in was started for, in order.
inline QStringList starts(const OfficeTestPlaces& places) {
    return noted(places, QStringLiteral("start"));
}

// The processes whose command line is exactly `arguments`, anywhere on the machine.
inline int running(const QStringList& arguments) {
    const QByteArray wanted = arguments.join(QChar(0)).toUtf8() + '\0';
    int found = 0;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& pid : pids) {
        bool number = false;
        pid.toInt(&number);
        if (!number)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll() == wanted)
            ++found;
    }
    return found;
}

// What became of one preview.
struct Answer {
    std::optional<QString> pdf;
    bool failed = false;
    QString failure; // why, as the job says
    bool given() const { return pdf || failed; }
};

// A preview asked for and followed; deleting it drops the preview.
class Waiter {
public:
    Waiter(OfficePreviews& previews, const QString& path)
        : m_owner(new QObject), m_job(previews.preview(path, m_owner.get())) {
        QObject::connect(m_job, &OfficePreviewJob::ready,
                         [this](const QString& pdf) { m_answer.pdf = pdf; });
        QObject::connect(m_job, &OfficePreviewJob::failed, [this] {
            m_answer.failed = true;
            m_answer.failure = m_job->failure();
        });
    }
    const Answer& answer() const { return m_answer; }
    bool wait(int timeout = 30000) {
        return QTest::qWaitFor([this] { return m_answer.given(); }, timeout);
    }
    void drop() { m_owner.reset(); }

private:
    std::unique_ptr<QObject> m_owner;
    OfficePreviewJob* m_job;
    Answer m_answer;
};

// The warnings the application writes to its error output while it lives, kept (and still
// written, for the test's own output).
class Warnings {
public:
    Warnings() {
        m_previous = qInstallMessageHandler(&Warnings::handle);
        current() = this;
    }
    ~Warnings() {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    QStringList lines() const { return m_lines; }

private:
    static Warnings*& current() {
        static Warnings* instance = nullptr;
        return instance;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (current() && type == QtWarningMsg)
            current()->m_lines << text;
        if (current() && current()->m_previous)
            current()->m_previous(type, context, text);
    }
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

inline Answer await(OfficePreviews& previews, const QString& path, int timeout = 30000) {
    Waiter waiter(previews, path);
    waiter.wait(timeout);
    return waiter.answer();
}

} // namespace OfficeStandIn
