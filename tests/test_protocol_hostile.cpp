// A hostile ZMODEM sender against auto-start: real sz on the far end of a pty pair (with its
// file frame rewritten where sz cannot send such a name), Lumarc receiving into a folder that
// holds a bin/ folder and a report.pdf, as HOME would. Whatever the name, mode or size sent,
// only plain files with clean names and plain modes land, and only in that folder; the summary
// says what went where and what was refused, in Lumarc's words.
#include "common/SettingsStore.h"
#include "support/ProtocolLine.h"
#include "support/TableRow.h"
#include "support/TestSettings.h"
#include "support/ZfileRewrite.h"

#include <QDateTime>
#include <QDirIterator>
#include <QTest>

#include <sys/stat.h>

using namespace lumarc;
using namespace lumarc::test;

namespace {

constexpr int kTransferMs = 30000;
constexpr int kFarEndMs = 15000;
const QByteArray kPlaceholder("PLACEHOLDER");
const QByteArray kContents("12345");

mode_t processUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Every entry below folder, relative, with its mode.
QStringList treeOf(const QString& folder) {
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        entries << QStringLiteral("%1 %2")
                       .arg(QDir(folder).relativeFilePath(path))
                       .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    }
    entries.sort();
    return entries;
}

}  // namespace

class TestProtocolHostile : public QObject {
    Q_OBJECT
    QTemporaryDir settingsDir_;

  private Q_SLOTS:
    void initTestCase() { useTemporarySettings(settingsDir_); }
    void init() { openSettingsStore()->clear(); }

    void hostileNamesLandClean_data() {
        QTest::addColumn<QByteArray>("sent");  // the name the far end sends
        QTest::addColumn<QString>("how");      // "plain", "path" (sz -f), "rewrite"
        QTest::addColumn<int>("mode");         // of the far end's file
        QTest::addColumn<QByteArray>("info");  // rewritten size, mtime and mode
        QTest::addColumn<QString>("saved");    // the file that lands; empty: none
        QTest::addColumn<QString>("told");     // in the summary; empty: no summary
        const QString path = QStringLiteral(": the name is a path, not a plain file name");
        row("executable in a subfolder", QByteArray("bin/ls"), "path", 0755, QByteArray(), "",
            QStringLiteral("\"bin/ls\"") + path);
        row("setuid in a subfolder", QByteArray("bin/suid"), "path", 04755, QByteArray(), "",
            QStringLiteral("\"bin/suid\"") + path);
        row("setuid at the top", QByteArray("suid"), "plain", 06755, QByteArray(), "suid", "");
        row("message in the name", QByteArray("x\nfile exists, skipped: report.pdf"), "plain", 0644,
            QByteArray(), "x_file exists, skipped: report.pdf",
            "\"x\\nfile exists, skipped: report.pdf\", 5 bytes, saved as %1/x_file exists, "
            "skipped: report.pdf");
        row("escape sequence", QByteArray("esc\x1b]0;forged\x07"), "plain", 0644, QByteArray(),
            "esc_]0;forged_", "\"esc\\e]0;forged\\x07\", 5 bytes, saved as %1/esc_]0;forged_");
        row("leading dash", QByteArray("-rf"), "plain", 0644, QByteArray(), "_rf",
            "\"-rf\", 5 bytes, saved as %1/_rf");
        row("leading dot", QByteArray(".profile"), "plain", 0755, QByteArray(), "_profile",
            "\".profile\", 5 bytes, saved as %1/_profile");
        row("absolute path that exists", QByteArray("/etc/passwd"), "rewrite", 0644, QByteArray(),
            "", QStringLiteral("\"/etc/passwd\"") + path);
        row("absolute path that does not", QByteArray("/nonexistent-lumarc/passwd"), "rewrite",
            0644, QByteArray(), "", QStringLiteral("\"/nonexistent-lumarc/passwd\"") + path);
        row("folder that does not exist", QByteArray("newdir/x"), "rewrite", 0644, QByteArray(), "",
            QStringLiteral("\"newdir/x\"") + path);
        row("up and out", QByteArray("../escaped"), "rewrite", 0644, QByteArray(), "",
            QStringLiteral("\"../escaped\"") + path);
        row("size beyond any disk", QByteArray("big"), "rewrite", 0644,
            QByteArray("9223372036854775807 0 100644"), "",
            "\"big\": it is announced as 9 223 372 036 854 775 807 bytes, and the file system "
            "of %1 has ");
    }
    void hostileNamesLandClean() {
        QFETCH(QByteArray, sent);
        QFETCH(QString, how);
        QFETCH(int, mode);
        QFETCH(QByteArray, info);
        QFETCH(QString, saved);
        QFETCH(QString, told);
        ProtocolLine line;
        // The receive folder holds what a home folder does.
        QVERIFY(QDir(line.near.path()).mkdir(QStringLiteral("bin")));
        line.nearFile(QStringLiteral("report.pdf"), "kept");
        const QStringList before = treeOf(line.near.path());
        line.commands->setReceiveFolder(line.near.path());

        const QByteArray farName = how == QStringLiteral("rewrite") ? kPlaceholder : sent;
        const QString farPath = line.far.filePath(QFile::decodeName(farName));
        QVERIFY(QDir().mkpath(QFileInfo(farPath).absolutePath()));
        writeFileContents(farPath, kContents);
        QVERIFY(::chmod(QFile::encodeName(farPath).constData(), mode_t(mode)) == 0);
        // The file's time comes along (rz is given it, not left to guess).
        const QDateTime modified = QDateTime::fromSecsSinceEpoch(1000000000);
        {
            QFile far(farPath);
            QVERIFY(far.open(QIODevice::ReadWrite));
            QVERIFY(far.setFileTime(modified, QFileDevice::FileModificationTime));
        }
        QStringList arguments;
        if (how == QStringLiteral("path")) {
            arguments << QStringLiteral("-f");
        }
        arguments << QStringLiteral("--") << QFile::decodeName(farName);
        LrzszFarEnd::Rewrite rewrite;
        if (how == QStringLiteral("rewrite")) {
            rewrite = ZfileRewrite(kPlaceholder, sent, info);
        }

        line.host.scripted.expectMsgBox(autoStartQuestion(line.near.path()), kAnswerOk);
        if (!told.isEmpty()) {
            line.host.scripted.expectMsgBoxStarting(QStringLiteral("The ZMODEM receive"),
                                                    kAnswerOk);
        }
        LrzszFarEnd farEnd(line.pty, QStringLiteral("sz"), arguments, line.far.path(), rewrite);
        QVERIFY(farEnd.started());
        // Started (a refused file can be over before a look finds it running).
        QTRY_VERIFY_WITH_TIMEOUT(line.commands->running() || !line.outcomes.isEmpty(), 10000);
        QVERIFY(line.waitTransfer(kTransferMs));
        QVERIFY2(farEnd.waitFinished(kFarEndMs), qPrintable(farEnd.errors()));
        QTRY_VERIFY(line.host.scripted.done());

        // Nothing but the one plain file was added, and nothing outside the folder.
        QStringList expected = before;
        if (!saved.isEmpty()) {
            expected << QStringLiteral("%1 %2").arg(saved).arg(0644 & ~processUmask(), 4, 8,
                                                               QLatin1Char('0'));
            QCOMPARE(fileContents(line.nearPath(saved)), kContents);
            QCOMPARE(QFileInfo(line.nearPath(saved)).lastModified(), modified);
        }
        expected.sort();
        QCOMPARE(treeOf(line.near.path()), expected);
        QVERIFY(!QFileInfo::exists(line.near.path() + QStringLiteral("/../escaped")));
        if (!told.isEmpty()) {
            const QString message = line.host.scripted.shown().last().text;
            QVERIFY2(message.contains(
                         told.contains(QStringLiteral("%1")) ? told.arg(line.near.path()) : told),
                     qPrintable(message));
            // The far end's words are never Lumarc's: nothing says report.pdf was skipped.
            QVERIFY2(!message.contains(QStringLiteral("skipped report.pdf")), qPrintable(message));
        }
    }
};

QTEST_MAIN(TestProtocolHostile)
#include "test_protocol_hostile.moc"
