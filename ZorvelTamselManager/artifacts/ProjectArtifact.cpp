/*
 * Decides whether a link or path names a previewable file inside the project folder. resolve()
 * splits and percent-decodes a link and passes the path to resolvePath(), which resolves symbolic
 * links on both the file and the folder before comparing them. Containment is checked first, then
 * existence, readability and file type, and the first check that fails picks the Failure case.
 * Paths that need no decoding can enter at resolvePath() directly.
 */
#include "ProjectArtifact.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <optional>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The parts of a link that the rule looks at, split without resolving against any base.
struct LinkParts {
    QString scheme;
    QString host;
    QString path; // still percent-encoded
};

bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Returns the index of the colon that ends the scheme, or 0 for no scheme. "file:/x" gives 4;
// "a/b:c" gives 0, because the slash cannot belong to a scheme.
qsizetype schemeLength(const QString& link) {
    if (link.isEmpty() || !isAsciiLetter(link.front()))
        return 0;
    for (qsizetype i = 1; i < link.size(); ++i) {
        const QChar c = link.at(i);
        if (c == u':')
            return i;
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'+' && c != u'-' && c != u'.')
            return 0;
    }
    return 0;
}

std::optional<LinkParts> split(const QString& link) {
    for (const QChar c : link) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return std::nullopt;
    }
    LinkParts parts;
    qsizetype at = schemeLength(link);
    if (at > 0) {
        parts.scheme = link.left(at);
        ++at;
    }
    if (link.mid(at, 2) == u"//") {
        at += 2;
        qsizetype end = at;
        while (end < link.size() && link.at(end) != u'/' && link.at(end) != u'?' &&
               link.at(end) != u'#')
            ++end;
        QString authority = link.mid(at, end - at);
        at = end;
        // Drops user information up to the last "@"; without one, lastIndexOf() gives -1 and the
        // text is kept from index 0.
        authority = authority.mid(authority.lastIndexOf(u'@') + 1);
        qsizetype portAt = -1;
        // A bracketed IPv6 host contains colons itself, so a port is looked for only after the
        // closing bracket.
        if (authority.startsWith(u'[')) {
            const qsizetype close = authority.indexOf(u']');
            if (close < 0)
                return std::nullopt;
            if (close + 1 < authority.size()) {
                if (authority.at(close + 1) != u':')
                    return std::nullopt;
                portAt = close + 1;
            }
        } else {
            portAt = authority.indexOf(u':');
        }
        if (portAt >= 0) {
            for (const QChar c : authority.mid(portAt + 1)) {
                if (!isAsciiDigit(c))
                    return std::nullopt;
            }
            authority.truncate(portAt);
        }
        parts.host = authority;
    }
    // Query and fragment are left out of the path, so a "?" or "#" in a file name must arrive
    // percent-encoded.
    qsizetype end = at;
    while (end < link.size() && link.at(end) != u'?' && link.at(end) != u'#')
        ++end;
    parts.path = link.mid(at, end - at);
    return parts;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Strict percent-decoding: every "%" starts two hexadecimal digits and the bytes are UTF-8.
std::optional<QString> percentDecoded(const QString& encoded) {
    const QByteArray raw = encoded.toUtf8();
    QByteArray bytes;
    bytes.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw.at(i) != '%') {
            bytes.append(raw.at(i));
            continue;
        }
        // Both digits must lie within the text: "a%20" passes with 3 < 4, while "a%2" fails with 3
        // >= 3.
        if (i + 2 >= raw.size())
            return std::nullopt;
        const int high = hexValue(raw.at(i + 1));
        const int low = hexValue(raw.at(i + 2));
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    // fromUtf8() replaces invalid sequences instead of failing, so encoding back exposes them:
    // "%FF" decodes to U+FFFD, whose three bytes differ from the single byte FF.
    const QString decoded = QString::fromUtf8(bytes);
    if (decoded.toUtf8() != bytes)
        return std::nullopt;
    return decoded;
}

// Empty when realpath() fails, for instance on a missing component; resolvedPath() then keeps that
// component as text.
QString realPath(const QString& path) {
    char buffer[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), buffer))
        return {};
    return QFile::decodeName(buffer);
}

// Avoids a double slash when the folder is the root "/".
QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

} // namespace

// The text is encoded once and kept, so the pointer from what() stays valid as long as the
// exception. description() reads m_which, which must therefore stay declared before m_utf8.
ProjectArtifact::Failure::Failure(Case which) : m_which(which), m_utf8(description().toUtf8()) {}

QString ProjectArtifact::Failure::description() const {
    switch (m_which) {
    case outsideProject:
        return QStringLiteral("此链接不在当前项目文件夹内。");
    case missing:
        return QStringLiteral("找不到可读取的文件。它可能已移动，或生成时没有保存到项目。");
    case unsupported:
        return QStringLiteral("此类型的文件无法从聊天中预览。请从项目文件夹打开。");
    }
    return {};
}

// Entries must be lower case, because extension() lowers the text that is looked up here.
const QSet<QString>& ProjectArtifact::supportedExtensions() {
    static const QSet<QString> extensions = {
        QStringLiteral("xlsx"), QStringLiteral("xls"),     QStringLiteral("csv"),
        QStringLiteral("tsv"),  QStringLiteral("ods"),     QStringLiteral("pdf"),
        QStringLiteral("docx"), QStringLiteral("doc"),     QStringLiteral("pptx"),
        QStringLiteral("ppt"),  QStringLiteral("numbers"), QStringLiteral("pages"),
        QStringLiteral("key"),  QStringLiteral("md"),      QStringLiteral("txt"),
        QStringLiteral("rtf"),  QStringLiteral("json"),    QStringLiteral("xml"),
        QStringLiteral("log"),  QStringLiteral("png"),     QStringLiteral("jpg"),
        QStringLiteral("jpeg"), QStringLiteral("gif"),     QStringLiteral("heic"),
        QStringLiteral("tiff"), QStringLiteral("webp")};
    return extensions;
}

// Any text that parses as a scheme counts as one, so "notes:1.txt" has the scheme "notes" and is
// not local.
bool ProjectArtifact::isLocal(const QString& link) {
    const qsizetype length = schemeLength(link);
    if (length == 0)
        return true;
    const QString scheme = link.left(length).toLower();
    return scheme == u"file" || scheme == u"sandbox";
}

ProjectArtifact ProjectArtifact::resolve(const QString& link, const QUrl& projectFolder) {
    if (!isLocal(link) || projectFolder.isEmpty() || !projectFolder.isLocalFile())
        throw Failure(Failure::outsideProject);
    const std::optional<LinkParts> parts = split(link);
    if (!parts)
        throw Failure(Failure::outsideProject);
    // The host is compared as written: "LOCALHOST" names no file of this machine.
    if (!parts->host.isEmpty() && parts->host != u"localhost")
        throw Failure(Failure::outsideProject);
    const std::optional<QString> path = percentDecoded(parts->path);
    // A decoded "%00" would cut the path short in the C calls further on, so those would look at a
    // different name from the one checked.
    if (!path || path->isEmpty() || path->contains(QChar(0)))
        throw Failure(Failure::outsideProject);
    return resolvePath(*path, projectFolder.toLocalFile());
}

ProjectArtifact ProjectArtifact::resolvePath(const QString& path, const QString& projectFolder) {
    if (!QDir::isAbsolutePath(projectFolder) || path.isEmpty() || path.contains(QChar(0)))
        throw Failure(Failure::outsideProject);
    const QString folder = resolvedPath(projectFolder);
    // Resolving both sides before comparing means that neither ".." nor a link inside the folder
    // can lead out unnoticed.
    const QString candidate = resolvedPath(path.startsWith(u'/') ? path : joined(folder, path));
    // Tested before the file is looked at, so a path outside gives the same failure whether or not
    // it exists. The folder itself also yields an empty result and is refused.
    if (pathInside(candidate, folder).isEmpty())
        throw Failure(Failure::outsideProject);
    struct stat status {};
    const QByteArray native = QFile::encodeName(candidate);
    if (::stat(native.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        throw Failure(Failure::missing);
    if (::access(native.constData(), R_OK) != 0)
        throw Failure(Failure::missing);
    // Judges the resolved target's extension, not that of a link pointing to it.
    if (!supportedExtensions().contains(extension(candidate)))
        throw Failure(Failure::unsupported);
    return ProjectArtifact{QUrl::fromLocalFile(candidate)};
}

// With "/p/link" pointing to "/q/r", "/p/link/../x" becomes "/q/x"; cleaning the text first would
// wrongly give "/p/x".
QString ProjectArtifact::resolvedPath(const QString& absolutePath) {
    // Resolved component by component: while the path exists every step is canonical; once a
    // component is missing it can hold no link, so the rest is only cleaned up as text.
    QString current = QStringLiteral("/");
    QStringList missingTail;
    for (const QString& component : absolutePath.split(u'/', Qt::SkipEmptyParts)) {
        if (component == u".")
            continue;
        // A ".." first cancels a missing component. Once the tail is empty, lookups on disk
        // resume, so in "/p/none/../a" the "a" is resolved again. At the top, "/a" is cut to one
        // character, and "/" stays "/".
        if (component == u"..") {
            if (!missingTail.isEmpty())
                missingTail.removeLast();
            else
                current = current.left(qMax<qsizetype>(current.lastIndexOf(u'/'), 1));
            continue;
        }
        if (missingTail.isEmpty()) {
            const QString real = realPath(joined(current, component));
            if (!real.isEmpty()) {
                current = real;
                continue;
            }
        }
        missingTail.append(component);
    }
    if (missingTail.isEmpty())
        return current;
    return joined(current, missingTail.join(u'/'));
}

QString ProjectArtifact::pathInside(const QString& path, const QString& folder) {
    // Whole components are compared, since a plain prefix test would place "/p/ab" inside "/p/a".
    // For "/p/a/b.csv" and "/p" the result is "a/b.csv".
    const QStringList inner = path.split(u'/', Qt::SkipEmptyParts);
    const QStringList outer = folder.split(u'/', Qt::SkipEmptyParts);
    if (inner.size() <= outer.size())
        return {};
    for (qsizetype i = 0; i < outer.size(); ++i) {
        if (inner.at(i) != outer.at(i))
            return {};
    }
    return inner.mid(outer.size()).join(u'/');
}

QString ProjectArtifact::extension(const QString& path) {
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // Covers both no dot (-1) and a leading dot (0), so ".txt" has no extension, while "a.tar.GZ"
    // gives "gz".
    if (dot <= 0)
        return {};
    return name.mid(dot + 1).toLower();
}
