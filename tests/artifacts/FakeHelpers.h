#pragma once

#include "ProjectTree.h"

#include <QProcess>

#include <sys/stat.h>

// Fake workbook helpers, written at test time into "helpers/" of a ProjectTree.
namespace fake_helpers {

inline const QString realHelper = QStringLiteral(ZT_BIN_DIR "/ZorvelWorkbook");

// A shell script with this body.
inline QString shell(const ProjectTree& tree, const QString& name, const QByteArray& body,
                     mode_t mode = 0755) {
    const QString path = tree.file(QStringLiteral("helpers/") + name, "#!/bin/sh\n" + body + '\n');
    EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    return path;
}

// A Python script with this body, after the request has been read into `data` and decoded into
// `request`, and its operation added as one line to "helpers/runs". `real()` runs the real helper
// on the same request and answers what it answered.
inline QString python(const ProjectTree& tree, const QString& name, const QByteArray& body) {
    const QByteArray head = "#!/usr/bin/python3\n"
                            "import json, os, subprocess, sys\n"
                            "data = sys.stdin.buffer.read()\n"
                            "request = json.loads(data)\n"
                            "with open(os.path.dirname(os.path.abspath(__file__)) + '/runs', 'a') "
                            "as runs:\n"
                            "    runs.write(request['operation'] + '\\n')\n"
                            "def real():\n"
                            "    answer = subprocess.run(['" +
                            realHelper.toUtf8() +
                            "'], input=data, stdout=subprocess.PIPE).stdout\n"
                            "    sys.stdout.buffer.write(answer)\n";
    const QString path = tree.file(QStringLiteral("helpers/") + name, head + body + '\n');
    EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
    return path;
}

// The fixture workbook, written by openpyxl (Debian's python3) with permissions 0644: sheet "数据"
// with 名称/数量 in row 1, 苹果 5 and 梨 7 below, =B2*2 in C2; a second sheet "备注".
inline QString workbook(const ProjectTree& tree, const QString& relative) {
    const QString path = tree.file(relative, {});
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(ZT_FIXTURES_DIR "/artifacts/make-workbook.py"), path});
    EXPECT_TRUE(python.waitForFinished(60'000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    return path;
}

} // namespace fake_helpers
