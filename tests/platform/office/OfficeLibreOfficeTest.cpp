/*
 * Takes real documents through a whole conversion and reads the result back as text. A test writes
 * its input with python-docx or LibreOffice, passes the path to `drawn`, which waits for the
 * preview's PDF, and searches the text of that PDF. The link test also runs an HTTP server in the
 * test's own thread, so it must wait with the event loop running or connections go uncounted. The
 * last test compares folder listings taken before and after the previews.
 */
#include "OfficePreviews.h"
#include "OfficeStandIn.h"
#include "OfficeTestPlaces.h"
#include "PdfPages.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// Office previews drawn by the real LibreOffice in the real sandbox, kept to the tests' limits
// (tests/support/bounded-soffice).
namespace {

using namespace OfficeStandIn;

// Milliseconds, so 400 seconds; it bounds each wait for a preview and for a LibreOffice run
// started directly.
constexpr int officeTimeout = 400'000;

// With `-c` the script's own arguments start at `sys.argv[1]`. A start that fails, a run over two
// minutes and a nonzero exit are all recorded as a failure and returned as false; callers wrap the
// call in ASSERT_TRUE to stop there.
bool runPython(const QString& script, const QStringList& arguments) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral("-c"), script} + arguments);
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        ADD_FAILURE() << python.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

QString pdfText(const QString& pdf) {
    return PdfPages::text(pdf);
}

// An HTTP server on this machine that answers every request with 404 and counts them.
class CountingServer {
public:
    // No port is given, so the system picks a free one, and `port()` is 0 if listening failed.
    // Connections are accepted only while this thread's event loop runs.
    CountingServer() {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied. The
            // count goes up on connecting, before any request is read.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++m_connections;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    // The request is not parsed; any bytes get this answer. The empty body and
                    // `Connection: close` complete the exchange, so another fetch needs a new
                    // connection and is counted too.
                    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n"
                                  "Connection: close\r\n\r\n");
                    // Closes only after the pending answer has been written.
                    socket->disconnectFromHost();
                });
                // The server owns its sockets, so without this they would pile up until it is
                // destroyed; deletion is deferred because the socket is still emitting.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return m_connections; }

private:
    QTcpServer m_server;
    int m_connections = 0;
};

// A Word document whose picture is not inside it but linked to `url`.
const char* const linkedPicture = R"(
import docx, re, struct, sys, zipfile, zlib
def png():
    raw = b''.join(b'\x00' + b'\xc0\x20\x20' * 4 for _ in range(4))
    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 4, 4, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))
out, url = sys.argv[1], sys.argv[2]
open(out + '.png', 'wb').write(png())
document = docx.Document()
document.add_paragraph('Linked picture below')
document.add_picture(out + '.png')
document.save(out + '.embedded')
source = zipfile.ZipFile(out + '.embedded')
target = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)
for item in source.infolist():
    data = source.read(item.filename)
    if item.filename == 'word/_rels/document.xml.rels':
        data = re.sub(rb'Target="media/[^"]+"',
                      b'Target="' + url.encode() + b'" TargetMode="External"', data)
    elif item.filename == 'word/document.xml':
        data = data.replace(b'r:embed=', b'r:link=')
    elif item.filename.startswith('word/media/'):
        continue
    target.writestr(item, data)
target.close()
)";

class OfficeLibreOffice : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a machine without
        // LibreOffice fails here and `office` is never used unset.
        ASSERT_TRUE(places.valid());
        office = std::make_unique<OfficePreviews>(places.libreOffice());
        ASSERT_FALSE(office->program().isEmpty());
    }

    // Returns an empty path when no PDF came. The check is EXPECT because ASSERT cannot be used in
    // a function that returns a value, so the caller goes on and its text checks fail too.
    QString drawn(const QString& file) {
        const Answer answer = await(*office, file, officeTimeout);
        EXPECT_TRUE(answer.pdf) << file.toStdString() << (answer.failed ? " failed" : " timed out");
        return answer.pdf.value_or(QString());
    }

    // Declared before `office`, so it is destroyed after it and outlives the service using its
    // folders.
    OfficeTestPlaces places;
    std::unique_ptr<OfficePreviews> office;
};

// A document written by python-docx and a presentation written by LibreOffice from its flat XML
// show as pages holding their text; each kind goes through its own part of LibreOffice.
TEST_F(OfficeLibreOffice, ADocumentAndAPresentationShowTheirText) {
    const QString document = places.path(QStringLiteral("季度报告.docx"));
    ASSERT_TRUE(runPython(QStringLiteral("import docx, sys\n"
                                         "d = docx.Document()\n"
                                         "d.add_heading('Quarterly summary', 1)\n"
                                         "d.add_paragraph('华东地区销量增长百分之十二')\n"
                                         "d.save(sys.argv[1])\n"),
                          {document}));

    QFile flat(places.path(QStringLiteral("slides.fodp")));
    ASSERT_TRUE(flat.open(QIODevice::WriteOnly));
    flat.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:body><office:presentation>
  <draw:page draw:name="one"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="4cm">
   <draw:text-box><text:p>Roadmap slide one</text:p></draw:text-box></draw:frame></draw:page>
  <draw:page draw:name="two"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="4cm">
   <draw:text-box><text:p>第二张幻灯片</text:p></draw:text-box></draw:frame></draw:page>
 </office:presentation></office:body></office:document>
)");
    // Flushes the XML to disk before another process reads it.
    flat.close();
    QProcess convert;
    // A profile of its own keeps this run from joining a LibreOffice already open on the default
    // one.
    convert.start(QStringLiteral(ZT_BOUNDED_SOFFICE),
                  {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                   QStringLiteral("-env:UserInstallation=file://") +
                       places.path(QStringLiteral("writer-profile")),
                   QStringLiteral("--convert-to"), QStringLiteral("pptx"),
                   QStringLiteral("--outdir"), places.path(QString()), flat.fileName()});
    // True for any exit status, so the existence of `slides.pptx`, named after the input's base
    // name, is what shows that the conversion worked.
    ASSERT_TRUE(convert.waitForFinished(officeTimeout));
    const QString presentation = places.path(QStringLiteral("slides.pptx"));
    ASSERT_TRUE(QFile::exists(presentation)) << convert.readAllStandardError().toStdString();

    // `simplified` turns line breaks and runs of spaces into one space, so a phrase split across
    // lines in the PDF is still found.
    const QString documentText = pdfText(drawn(document)).simplified();
    EXPECT_TRUE(documentText.contains(QStringLiteral("Quarterly summary")))
        << documentText.toStdString();
    EXPECT_TRUE(documentText.contains(QStringLiteral("华东地区销量增长百分之十二")))
        << documentText.toStdString();
    const QString slideText = pdfText(drawn(presentation)).simplified();
    EXPECT_TRUE(slideText.contains(QStringLiteral("Roadmap slide one"))) << slideText.toStdString();
    EXPECT_TRUE(slideText.contains(QStringLiteral("第二张幻灯片"))) << slideText.toStdString();
}

// A picture linked to a server is fetched by LibreOffice left to its defaults, which tells the
// server that the file was opened and where; the preview fetches nothing.
TEST_F(OfficeLibreOffice, ALinkedPictureIsNeverFetched) {
    CountingServer server;
    ASSERT_NE(server.port(), 0);
    const QString document = places.path(QStringLiteral("linked.docx"));
    // The script first embeds a 4 by 4 PNG, then rewrites the package: the relationship's target
    // becomes the URL with external mode, `r:embed` becomes `r:link`, and the media file is left
    // out, so the picture can come only from the server.
    ASSERT_TRUE(runPython(
        QString::fromUtf8(linkedPicture),
        {document, QStringLiteral("http://127.0.0.1:%1/picture.png").arg(server.port())}));

    // The document does reach out: LibreOffice with a fresh profile and the network.
    QDir().mkpath(places.path(QStringLiteral("bare")));
    QProcess bare;
    bare.start(QStringLiteral(ZT_BOUNDED_SOFFICE),
               {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                QStringLiteral("-env:UserInstallation=file://") +
                    places.path(QStringLiteral("bare-profile")),
                QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"),
                places.path(QStringLiteral("bare")), document});
    // Waits with the event loop running, since `waitForFinished` would block the server that has
    // to answer this process. A failed start ends the wait as well and shows up as a count of
    // zero.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return bare.state() == QProcess::NotRunning; }, officeTimeout));
    // Without this control, a preview that makes no connection would prove nothing.
    ASSERT_GT(server.connections(), 0) << "the fixture's picture was never asked for";
    // LibreOffice may connect more than once, so the preview is measured against this count and
    // not against 1.
    const int before = server.connections();

    const QString pdf = drawn(document);
    // Shows that the document was really drawn; a failed preview would fetch nothing either.
    EXPECT_TRUE(pdfText(pdf).contains(QStringLiteral("Linked picture below")));
    // Gives a connection still waiting in the event queue time to be counted.
    QTest::qWait(500);
    EXPECT_EQ(server.connections(), before);
}

// Names that a command line or LibreOffice's lock files would trip over preview like any other,
// and nothing new appears beside the files.
TEST_F(OfficeLibreOffice, HostileNamesPreviewAndLeaveTheirFolderAlone) {
    const QString folder = places.path(QStringLiteral("project"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // In turn: spaces with non-ASCII letters, both kinds of quote, a line break, and a leading
    // dash that looks like options.
    const QStringList names = {
        QStringLiteral("年度 报告 final.docx"), QStringLiteral("it's \"quoted\".docx"),
        QStringLiteral("first line\nsecond line.docx"), QStringLiteral("-rf --help.docx")};
    QStringList files;
    for (int i = 0; i < names.size(); ++i)
        files << folder + u'/' + names[i];
    // Each document holds its own index, so a preview showing another file's content fails in the
    // loop below.
    ASSERT_TRUE(runPython(QStringLiteral("import docx, sys\n"
                                         "for i, path in enumerate(sys.argv[1:]):\n"
                                         "    d = docx.Document()\n"
                                         "    d.add_paragraph('hostile name number %d' % i)\n"
                                         "    d.save(path)\n"),
                          files));
    // Taken once the documents exist. Hidden entries are included because LibreOffice's lock files
    // start with a dot; the listing is sorted by name, so the two lists compare directly.
    const QStringList before =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    for (int i = 0; i < files.size(); ++i) {
        const QString text = pdfText(drawn(files[i]));
        EXPECT_TRUE(text.contains(QStringLiteral("hostile name number %1").arg(i)))
            << names[i].toStdString() << ": " << text.toStdString();
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), before);
}

} // namespace
