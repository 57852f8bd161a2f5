// The pieces a receive is made of, without a line: the ZMODEM file filter against frames
// built by the tests in every encoding rz reads, what a sent name becomes, and the private
// folder's hand-over of what the receiver left (links, FIFOs, folders, hard links, set-id
// modes, names that exist).
#include "support/FileContents.h"
#include "support/TableRow.h"
#include "support/ZmodemBytes.h"
#include "transfer/protocols/IncomingFolder.h"
#include "transfer/protocols/ReceivedNames.h"
#include "transfer/protocols/ZmodemFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumarc;
using namespace lumarc::test;
namespace zm = lumarc::test::zmodem;

namespace {

// Tests the receive path in three stages, each fed by hand instead of by a live transfer.
// ZmodemFileFilter reads a byte stream, lists the files it announces and puts out the same stream
// with names chosen by Lumarc. The name rules then decide whether a sent name is refused, what it
// is saved as and how it is shown. IncomingFolder joins the two: settle() takes the announced list
// and moves or refuses what lies in the private folder under the storedAs names. Most cases put an
// IncomingFolder in an inner scope, because its folder must be gone once the object is.
const QByteArray kHostile("/etc/passwd");

// Feeds the stream in chunks of step bytes; what came out.
QByteArray filtered(ZmodemFileFilter& filter, const QByteArray& stream, qsizetype step) {
    // step must be above zero or the loop does not end. The last piece may be shorter than step,
    // since mid() stops at the end of the stream.
    QByteArray out;
    for (qsizetype i = 0; i < stream.size(); i += step) {
        out += filter.feed(stream.mid(i, step));
    }
    return out;
}

// What a second reader finds in the output: only names of Lumarc's.
bool onlyLumarcNames(const QByteArray& out) {
    // The output goes through a fresh filter in one piece, so its names are found by the same
    // parsing that rewrote them. Names such as 1 or refused/1 pass. Output that announces no file
    // passes as well, so the caller has to check the number of files separately.
    ZmodemFileFilter again({});
    again.feed(out);
    static const QRegularExpression ours(QStringLiteral("^(refused/)?[0-9]+$"));
    for (const AnnouncedFile& file : again.files()) {
        if (!ours.match(QString::fromLatin1(file.name)).hasMatch()) {
            return false;
        }
    }
    return true;
}

// umask() can be read only by setting it, so the mask is set to 0 and put back at once. The mask
// belongs to the whole process: a file created by another thread between the two calls would get
// no mask.
mode_t processUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Gives bytes, not a QString, because the POSIX calls below (symlink, mkfifo, link, stat) take the
// name in the file system's own encoding.
QByteArray pathOf(const QString& folder, const char* name) {
    return QFile::encodeName(folder) + '/' + name;
}

// A QVERIFY that fails in here marks the test as failed but returns from this helper only, so the
// caller runs on.
void writeFile(const QByteArray& path, const QByteArray& contents, mode_t mode = 0600) {
    QFile file(QFile::decodeName(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();
    // The mode is set last and with chmod. The mode given at creation is cut by the umask, and
    // writing to a file can clear its set-id bits, so 06755 would not survive an earlier call.
    QVERIFY(::chmod(path.constData(), mode) == 0);
}

}  // namespace

// QTest runs each private slot as a test. A slot whose name ends in _data is not a test itself: it
// fills the table, and the slot of the same name then runs once for each row.
class TestProtocolReceiving : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void filterRewritesEveryEncoding_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("step");
        const QByteArray hex = zm::fileFrame(zm::Kind::Hex, kHostile);
        const QByteArray bin16 = zm::fileFrame(zm::Kind::Binary16, kHostile);
        const QByteArray bin32 = zm::fileFrame(zm::Kind::Binary32, kHostile);
        // Chunks of one byte put a boundary at each place a frame can be cut, chunks of 7 move the
        // boundary along the frame, and 4096 gives the filter long runs at once.
        for (const int step : {1, 7, 4096}) {
            const QByteArray s = QByteArray::number(step);
            row(("hex header, chunks of " + s).constData(), hex, step);
            row(("CRC-16 binary, chunks of " + s).constData(), bin16, step);
            row(("CRC-32 binary, chunks of " + s).constData(), bin32, step);
        }
        // rz drops parity in the framing, skips XON/XOFF, and takes CANs after a ZDLE.
        QByteArray parity = bin32;
        // 0xaa is '*' (0x2a) with the top bit set, and 0x98 is ZDLE (0x18) with the top bit set.
        // Together with the letter C these are the three bytes that open a CRC-32 binary header.
        parity[0] = char(0xaa);
        parity[1] = char(0x98);
        parity[2] = char('C' | 0x80);
        row("parity bits on the framing", parity, 3);
        QByteArray stuffed = hex;
        // The literals are split before B because B is a hex digit: written as one, the escape
        // would run on into the letter. The replacement puts XON and XOFF ahead of ZDLE, and 0x91,
        // an XON with its parity bit set, between ZDLE and the letter.
        stuffed.replace(QByteArray("\x18"
                                   "B"),
                        QByteArray("\x11\x13\x18\x91"
                                   "B"));
        row("XON and XOFF in the framing", stuffed, 5);
        QByteArray cans = bin16;
        // ZDLE followed by @ is the escaped form of a NUL. The replacement makes it three CANs in
        // a row before the @, which stays below the five that cancel a ZMODEM session.
        cans.replace(QByteArray("\x18@"), QByteArray("\x18\x18\x18@"));
        row("CANs inside escapes", cans, 2);
        // A frame that starts inside another and a frame hidden in data after ZDATA.
        row("inside a broken frame",
            QByteArray("*\x18"
                       "A\x04") +
                bin16,
            1);
        // The data ends in a lone star that directly meets the star of the frame behind it, so the
        // filter has to find the start of the frame at the second one.
        row("inside data", zm::header(zm::Kind::Binary32, zm::kZdata) + QByteArray("data*") + bin32,
            64);
        // After ZSINIT asks for escaped controls, rz drops raw controls: NUL stuffing.
        const QByteArray escaping =
            zm::header(zm::Kind::Hex, zm::kZsinit, QByteArray("\0\0\0\x40", 4)) +
            zm::subpacket(zm::Kind::Hex, QByteArray(1, '\0'));
        // 0x01 and 0x02 go between ZDLE and the letter of the header, where they would break the
        // frame for a reader that does not drop controls.
        QByteArray nulls = hex;
        nulls.replace(QByteArray("\x18"
                                 "B"),
                      QByteArray("\x18\x01\x02"
                                 "B"));
        // The ZSINIT frame has to come first in the stream: it is what switches the dropping of
        // controls on for the frame behind it.
        row("controls dropped after ZSINIT", escaping + nulls, 9);
    }
    void filterRewritesEveryEncoding() {
        QFETCH(QByteArray, stream);
        QFETCH(int, step);
        QList<QByteArray> judged;
        // The callback gets the name as sent and returns the reason to refuse it, empty to accept.
        // It also records its calls, so that the test can see how often a name was judged.
        ZmodemFileFilter filter([&](const QByteArray& name, qint64) {
            judged << name;
            return refusedNameReason(name);
        });
        // An unfinished hex header follows the file frame. It must neither add a second file nor
        // bring the sent name back out.
        const QByteArray out = filtered(filter,
                                        stream + QByteArray("**\x18"
                                                            "B0800"),
                                        step);
        QCOMPARE(filter.files().size(), 1);
        QCOMPARE(filter.files()[0].name, kHostile);
        // The 5 is the size that zm::fileFrame announces when the caller gives no file details.
        QCOMPARE(filter.files()[0].size, 5);
        // A refused file still gets a number, under refused/, so rz is given a harmless relative
        // name in place of the path.
        QCOMPARE(filter.files()[0].storedAs, QByteArray("refused/1"));
        // One entry means one call for the whole frame, also when it came in byte by byte.
        QCOMPARE(judged, QList<QByteArray>{kHostile});
        QVERIFY(!out.contains(kHostile));
        QVERIFY(onlyLumarcNames(out));
    }

    void filterPassesTheRestAsItCame() {
        // Two files, a repeated frame (rz did not answer in time) and data between them.
        const QByteArray first = zm::fileFrame(zm::Kind::Binary32, "a.txt", "3 0 100644");
        // The 'h' closes the subpacket and ends the frame, so the filter looks for a header again
        // after it.
        const QByteArray data = zm::header(zm::Kind::Binary32, zm::kZdata) +
                                zm::subpacket(zm::Kind::Binary32, "abc", 'h');
        const QByteArray second = zm::fileFrame(zm::Kind::Hex, "b.txt", "0");
        // With no callback no name is refused, so the stored names are plain numbers without
        // refused/ in front.
        ZmodemFileFilter filter({});
        const QByteArray out = filtered(filter, first + first + data + second + "OO", 1);
        // Three file frames went in, but the repeat of a.txt is taken as the same file: it adds no
        // entry and uses up no number, which is why b.txt gets 2.
        QCOMPARE(filter.files().size(), 2);
        QCOMPARE(filter.files()[0].storedAs, QByteArray("1"));
        QCOMPARE(filter.files()[1].name, QByteArray("b.txt"));
        QCOMPARE(filter.files()[1].storedAs, QByteArray("2"));
        QVERIFY(out.contains(data));
        // These bytes end the stream with nothing behind them, so they come out only if the filter
        // does not hold back text that cannot start a frame.
        QVERIFY(out.endsWith("OO"));
        // Both copies of the first frame are rewritten, and to the same bytes. If the repeat
        // passed through unchanged, rz would see the sender's name.
        QCOMPARE(out.count(zmodemFileFrame("1", 3, 0, {})), 2);
    }

    void filterListsBoundedFiles() {
        // A sender that announces files without end: the list stops, the frames are still
        // Lumarc's, and many frames in one chunk are rewritten as readily as one at a time.
        ZmodemFileFilter filter({});
        QByteArray out;
        QByteArray chunk;
        // The loop runs to kMostAnnounced inclusive, one file more than the list holds.
        for (qsizetype i = 0; i <= kMostAnnounced; ++i) {
            chunk += zm::fileFrame(zm::Kind::Hex, "/f" + QByteArray::number(i));
            // Frames gather until the chunk is over 16 KiB. The second condition feeds the
            // remainder on the last turn, which would otherwise be left out.
            if (chunk.size() > 16 * 1024 || i == kMostAnnounced) {
                out += filter.feed(chunk);
                chunk.clear();
            }
        }
        QCOMPARE(filter.files().size(), kMostAnnounced);
        QCOMPARE(filter.beyondList(), 1);
        QVERIFY(!out.contains("/f"));
        // The one file past the limit has no entry in the list, so it has no number of its own: it
        // goes out as refused/0 with size 0, and beyondList() counts it.
        QCOMPARE(out.count(zmodemFileFrame("refused/0", 0, 0, {})), 1);
    }

    void filterStopsAYmodemFallBack() {
        ZmodemFileFilter filter({});
        // The bytes 1, 0, 255 open a YMODEM block: the start byte, block number 0 and its
        // complement. The length 3 is given because the literal holds a NUL, at which a plain
        // conversion would stop.
        const QByteArray block0 = QByteArray("\x01\x00\xff", 3) + kHostile + QByteArray(128, '\0');
        const QByteArray out =
            filter.feed(zm::header(zm::Kind::Hex, 0) + QByteArray("\x01\x00", 2));
        // The chunk ended after the bytes 1 and 0, which do not yet make a block start. The
        // complement arrives with the next chunk, so the filter has to remember the two bytes
        // across calls.
        QVERIFY(!filter.fellBack());
        const QByteArray more = filter.feed(block0.mid(2));
        QVERIFY(filter.fellBack());
        QVERIFY(!(out + more).contains(kHostile));
        // Falling back is final: from here on the filter swallows its input, whatever it holds.
        QVERIFY(filter.feed("anything").isEmpty());
    }

    void filterHoldsABoundedAmount() {
        // A frame kept open for ever by XON stuffing is dropped, not held without end; what
        // follows passes again.
        ZmodemFileFilter filter({});
        // A star and ZDLE open a frame, and the XONs that follow are skipped inside the framing,
        // so the letter that would decide the frame does not come.
        QByteArray out = filter.feed("*\x18");
        for (int i = 0; i < 100; ++i) {
            out += filter.feed(QByteArray(4096, '\x11'));
        }
        QVERIFY(!out.contains('*'));
        // 409600 XONs go in. Less than that must come out, by more than half of kHeldBytes, which
        // shows that the held bytes were dropped and not passed on late.
        QVERIFY(out.size() < 100 * 4096 - kHeldBytes / 2);
        QVERIFY(filter.feed("plain text").endsWith("plain text"));
    }

    // A row with a reason in refused leaves saved empty, because no saved name is asked for then.
    // The shown form is checked for refused names as well, since it appears in the summary.
    void sentNames_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("shown");
        const QString path = QStringLiteral("the name is a path, not a plain file name");
        row("plain", QByteArray("report.pdf"), "", "report.pdf", "\"report.pdf\"");
        row("absolute", QByteArray("/etc/passwd"), path, "", "\"/etc/passwd\"");
        row("subfolder", QByteArray("bin/ls"), path, "", "\"bin/ls\"");
        // This name has no slash, so the rule against paths does not catch it and it needs a
        // reason of its own.
        row("dot dot", QByteArray(".."), "the name is not a file name", "", "\"..\"");
        row("empty", QByteArray(), "it has no name", "", "\"\"");
        row("newline", QByteArray("x\ny"), "", "x_y", "\"x\\ny\"");
        // Each control character becomes one underscore on disk, while the shown form spells them
        // out: ESC as \e and BEL as \x07. Printed raw, the sequence would set a terminal's title.
        row("escape sequence", QByteArray("e\x1b]0;t\x07"), "", "e_]0;t_", "\"e\\e]0;t\\x07\"");
        // A file saved with a leading dash would be read as an option by command line tools, so
        // the dash is replaced. The shown form keeps it, as it does no harm between quotes.
        row("leading dash", QByteArray("-rf"), "", "_rf", "\"-rf\"");
        row("leading dot", QByteArray(".bashrc"), "", "_bashrc", "\".bashrc\"");
        // Both characters are legal in a file name and stay as they are on disk. Only the shown
        // form escapes them, so that its closing quote cannot be mistaken.
        row("quote and backslash", QByteArray("a\"b\\"), "", "a\"b\\", "\"a\\\"b\\\\\"");
        // A lone 0xe9 is not valid UTF-8. It becomes one underscore on disk and is shown by its
        // byte value.
        row("not UTF-8", QByteArray("caf\xe9"), "", "caf_", "\"caf\\xe9\"");
        row("UTF-8", QByteArray("caf\xc3\xa9"), "", QString::fromUtf8("caf\xc3\xa9"),
            QString::fromUtf8("\"caf\xc3\xa9\""));
        // The three bytes e2 80 ae are the single character U+202E, so they make one underscore
        // and not three. Shown raw, it would turn round the text behind it and disguise the
        // ending.
        row("right-to-left override",
            QByteArray("gpj.\xe2\x80\xae"
                       "exe"),
            "", QStringLiteral("gpj._exe"), QStringLiteral("\"gpj.\\u202eexe\""));
        // The bytes c2 9b are U+009B, a control character that some terminals take as the start of
        // an escape sequence. It is replaced as one character.
        row("C1 control",
            QByteArray("a\xc2\x9b"
                       "b"),
            "", "a_b", "\"a\\x9bb\"");
    }
    void sentNames() {
        QFETCH(QByteArray, sent);
        QFETCH(QString, refused);
        QFETCH(QString, saved);
        QFETCH(QString, shown);
        QCOMPARE(refusedNameReason(sent), refused);
        if (refused.isEmpty()) {
            QCOMPARE(savedFileName(sent), saved);
        }
        QCOMPARE(shownFileName(sent), shown);
    }

    void longNamesAreCut() {
        const QString saved = savedFileName(QByteArray(300, 'a') + "\xc3\xa9");
        // The limit counts UTF-8 bytes, not characters. The input has 302 bytes, and the exact
        // match shows that the cut fell among the one-byte letters.
        QCOMPARE(saved.toUtf8().size(), kSavedNameBytes);
        QVERIFY(shownFileName(QByteArray(1000, 'b')).size() < 100);
    }

    // The plant column says what lies in the private folder, or in the target, before settle()
    // runs. ExistingFile travels as an int, so that the enum need not be made known to QVariant.
    void privateFolderHandsOver_data() {
        QTest::addColumn<QString>("plant");
        QTest::addColumn<int>("existing");
        QTest::addColumn<QString>("why");  // refused; empty: saved
        QTest::addColumn<QString>("savedAs");
        row("plain file", "file", int(ExistingFile::Skip), "", "f");
        row("set-id and executable", "setuid", int(ExistingFile::Skip), "", "f");
        row("link to a file outside", "symlink", int(ExistingFile::Skip),
            "it is a link, not a file", "");
        row("FIFO", "fifo", int(ExistingFile::Skip), "it is not a plain file", "");
        row("folder", "folder", int(ExistingFile::Skip), "it is a folder, not a file", "");
        row("hard link", "hardlink", int(ExistingFile::Skip),
            "it has other names as well (a hard link)", "");
        row("name exists, skip", "exists", int(ExistingFile::Skip),
            "a file named f is already in the folder, and it was kept", "");
        row("name exists, replace", "exists", int(ExistingFile::Overwrite), "", "f");
        row("name exists, keep both", "exists", int(ExistingFile::Rename), "", "f.0");
        // Overwrite covers files only: a folder in the way is left alone and the received file is
        // refused.
        row("a folder has the name", "targetfolder", int(ExistingFile::Overwrite),
            "a folder named f is in the way", "");
        row("unfinished", "short", int(ExistingFile::Skip),
            "the transfer ended before all of it came, so it was deleted", "");
    }
    void privateFolderHandsOver() {
        QFETCH(QString, plant);
        QFETCH(int, existing);
        QFETCH(QString, why);
        QFETCH(QString, savedAs);
        QTemporaryDir target;
        QTemporaryDir outside;
        const QByteArray secret = pathOf(outside.path(), "secret");
        // The planted symbolic and hard links lead to this file. Its contents and mode are
        // compared at the end, since a write or a chmod through a link would change them.
        writeFile(secret, "secret", 0600);
        if (plant == QStringLiteral("exists")) {
            writeFile(pathOf(target.path(), "f"), "old");
        } else if (plant == QStringLiteral("targetfolder")) {
            QVERIFY(QDir(target.path()).mkdir(QStringLiteral("f")));
        }
        // Both are declared outside the inner scope because they are checked after the
        // IncomingFolder has been destroyed.
        QString privatePath;
        ReceiveSummary summary;
        {
            IncomingFolder incoming(target.path());
            privatePath = incoming.path();
            // The private folder is a direct child of the target folder, and its mode 0700 below
            // keeps other users out of files that are still arriving.
            QVERIFY(QFileInfo(privatePath).dir() == QDir(target.path()));
            struct stat folder {};
            QVERIFY(::stat(QFile::encodeName(privatePath).constData(), &folder) == 0);
            QCOMPARE(folder.st_mode & 0777, mode_t(0700));
            const QByteArray stored = pathOf(privatePath, "1");
            if (plant == QStringLiteral("symlink")) {
                QVERIFY(::symlink(secret.constData(), stored.constData()) == 0);
            } else if (plant == QStringLiteral("fifo")) {
                QVERIFY(::mkfifo(stored.constData(), 0600) == 0);
            } else if (plant == QStringLiteral("folder")) {
                QVERIFY(::mkdir(stored.constData(), 0700) == 0);
                // The inner file makes the folder non-empty, so a plain rmdir could not clear it
                // away.
                writeFile(stored + "/inner", "x");
            } else if (plant == QStringLiteral("hardlink")) {
                // link() works only within one file system, so both temporary folders have to lie
                // on the same one.
                QVERIFY(::link(secret.constData(), stored.constData()) == 0);
            } else {
                // 06755 is set-uid and set-gid on top of 0755. The contents are 3 bytes long,
                // which matches the announced size except in the short case.
                writeFile(stored, "new", plant == QStringLiteral("setuid") ? 06755 : 0600);
            }
            AnnouncedFile file;
            file.name = "f";
            // In the short case 10 bytes are announced and 3 are there, and the last argument of
            // settle() is false as well.
            file.size = plant == QStringLiteral("short") ? 10 : 3;
            file.storedAs = "1";
            summary = incoming.settle(QList<AnnouncedFile>{file}, ExistingFile(existing),
                                      plant != QStringLiteral("short"));
        }
        // The private folder is gone, and what lay outside is as it was.
        QVERIFY(!QFileInfo::exists(privatePath));
        QFile kept(QFile::decodeName(secret));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("secret"));
        struct stat secretInfo {};
        QVERIFY(::stat(secret.constData(), &secretInfo) == 0);
        QCOMPARE(secretInfo.st_mode & 07777, mode_t(0600));
        if (why.isEmpty()) {
            QCOMPARE(summary.refused.size(), 0);
            QCOMPARE(summary.received.size(), 1);
            QCOMPARE(summary.received[0].savedAs, target.filePath(savedAs));
            QCOMPARE(summary.received[0].size, 3);
            struct stat info {};
            QVERIFY(::lstat(QFile::encodeName(target.filePath(savedAs)).constData(), &info) == 0);
            // The mode is made afresh and not taken from the received file. With a umask of 022 a
            // file that came as 06755 ends as 0644, and with 077 as 0600. lstat is used so that a
            // link would not be followed.
            QCOMPARE(info.st_mode & 07777, mode_t(0644 & ~processUmask()));
        } else {
            QCOMPARE(summary.received.size(), 0);
            QCOMPARE(summary.refused.size(), 1);
            QCOMPARE(summary.refused[0].why, why);
            QCOMPARE(summary.refused[0].shownName, QStringLiteral("\"f\""));
        }
        if (plant == QStringLiteral("exists") && existing == int(ExistingFile::Skip)) {
            QFile old(target.filePath(QStringLiteral("f")));
            QVERIFY(old.open(QIODevice::ReadOnly));
            QCOMPARE(old.readAll(), QByteArray("old"));
        }
    }

    void nothingAnnouncedTakesNothing() {
        // A ZMODEM receive whose sender announced no file keeps nothing rz may have made.
        QTemporaryDir target;
        ReceiveSummary summary;
        {
            IncomingFolder incoming(target.path());
            writeFile(pathOf(incoming.path(), "yfile"), "x");
            summary = incoming.settle(QList<AnnouncedFile>{}, ExistingFile::Skip, true);
        }
        QCOMPARE(summary.received.size(), 0);
        QCOMPARE(summary.refused.size(), 1);
        QCOMPARE(summary.refused[0].why, QStringLiteral("it was not announced as a file"));
        // The Hidden flag matters here: the private folder's name starts with a dot, so an empty
        // list shows that it is gone too.
        QCOMPARE(
            QDir(target.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
    }

    void summaryNamesWhatWentWhere() {
        ReceiveSummary summary;
        summary.folder = QStringLiteral("/home/u/Downloads");
        summary.received << ReceivedFile{QStringLiteral("\"-rf\""), 1234,
                                         QStringLiteral("/home/u/Downloads/_rf")};
        for (int i = 0; i < 45; ++i) {
            summary.refused << RefusedFile{QStringLiteral("\"/p%1\"").arg(i),
                                           QStringLiteral("the name is a path")};
        }
        const QStringList lines = receiveSummaryText(summary).split(QLatin1Char('\n'));
        // value() gives an empty string for a line that is not there, so a text that is too short
        // fails the comparison instead of stopping the program.
        QCOMPARE(lines.value(0), QStringLiteral("Received:"));
        QCOMPARE(lines.value(1),
                 QStringLiteral("  \"-rf\", 1 234 bytes, saved as /home/u/Downloads/_rf"));
        QCOMPARE(lines.value(2), QStringLiteral("Not saved:"));
        QCOMPARE(lines.value(3), QStringLiteral("  \"/p0\": the name is a path"));
        // A long list is cut short and says how much is left out.
        QCOMPARE(lines.size(), 2 + 1 + 40 + 1);
        QCOMPARE(lines.last(), QStringLiteral("  ... and 5 more"));
        QCOMPARE(receiveSummaryText({}), QString());
    }

    void privateFolderOwners_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<qint64>("owner");  // 0: none
        QTest::newRow("made for a process")
            << QByteArray(".lumarc-receiving-4242-a1B2c3") << 4242LL;
        // The name that privateFolderName() makes for process 77 has to be read back as 77, which
        // keeps the writer and the reader of the pattern in step.
        QTest::newRow("the pattern itself") << privateFolderName(77) << 77LL;
        QTest::newRow("without a number") << QByteArray(".lumarc-receiving-a1B2c3") << 0LL;
        QTest::newRow("short tail") << QByteArray(".lumarc-receiving-12-abc") << 0LL;
        QTest::newRow("signed number") << QByteArray(".lumarc-receiving--5-a1B2c3") << 0LL;
        QTest::newRow("number zero") << QByteArray(".lumarc-receiving-0-a1B2c3") << 0LL;
        QTest::newRow("too large")
            << QByteArray(".lumarc-receiving-99999999999999999999-a1B2c3") << 0LL;
        // 4294967297 is 2^32 + 1. Cut to 32 bits it would become 1, the number of a live process,
        // so it has to be refused and not cut.
        QTest::newRow("past a process number")
            << QByteArray(".lumarc-receiving-4294967297-a1B2c3") << 0LL;
        QTest::newRow("a user's file") << QByteArray("lumarc-receiving-12-a1B2c3") << 0LL;
    }

    void privateFolderOwners() {
        QFETCH(QByteArray, name);
        QFETCH(qint64, owner);
        // No owner reads as 0 here, which cannot be mistaken for a result because the number zero
        // is itself refused.
        QCOMPARE(privateFolderOwner(name).value_or(0), owner);
    }

    void abandonedPrivateFoldersGo() {
        // A process that has ended: its folder was abandoned mid-transfer.
        const pid_t ended = ::fork();
        if (ended == 0) {
            ::_exit(0);
        }
        QVERIFY(ended > 0);
        // Waiting for the child also removes its process entry. Until then its number would still
        // belong to an existing process.
        QCOMPARE(::waitpid(ended, nullptr, 0), ended);

        QTemporaryDir target;
        QTemporaryDir outside;
        writeFile(pathOf(outside.path(), "keep"), "outside");
        const QByteArray base = QFile::encodeName(target.path()) + '/';
        // This is only the first part of a name. The tails below tell the folder, the link and the
        // plain file apart, while all three carry the number of the ended process.
        const QByteArray abandoned = base + ".lumarc-receiving-" + QByteArray::number(ended);
        QVERIFY(QDir().mkpath(QFile::decodeName(abandoned + "-aaaaaa/sub")));
        writeFile(abandoned + "-aaaaaa/sub/partial", "half a file");
        // A live process's folder is its own; a link or a file of such a name is the user's.
        const QByteArray live =
            base + ".lumarc-receiving-" + QByteArray::number(::getppid()) + "-bbbbbb";
        QVERIFY(QDir().mkpath(QFile::decodeName(live)));
        // The link leads to a folder with a file in it. Clearing it away by following it would
        // delete that file, which the last check looks for.
        QCOMPARE(::symlink(QFile::encodeName(outside.path()).constData(),
                           (abandoned + "-cccccc").constData()),
                 0);
        writeFile(abandoned + "-dddddd", "a file");
        {
            // Making an IncomingFolder in the target is what sets off the clearing of abandoned
            // folders, and its own folder is gone again at the end of the scope.
            IncomingFolder incoming(target.path());
            QVERIFY(QFileInfo(incoming.path())
                        .fileName()
                        .startsWith(QStringLiteral(".lumarc-receiving-%1-").arg(::getpid())));
        }
        QStringList left =
            QDir(target.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        left.sort();
        const QString prefix = QStringLiteral(".lumarc-receiving-");
        QStringList expected{prefix + QString::number(ended) + QStringLiteral("-cccccc"),
                             prefix + QString::number(ended) + QStringLiteral("-dddddd"),
                             QFileInfo(QFile::decodeName(live)).fileName()};
        expected.sort();
        QCOMPARE(left, expected);
        QVERIFY(fileContents(outside.path() + QStringLiteral("/keep")) == "outside");
    }

    void unannouncedEntriesAreRefused() {
        QTemporaryDir target;
        ReceiveSummary summary;
        {
            IncomingFolder incoming(target.path());
            // The stray file has no entry in the list, while the listed file was refused by name
            // and has nothing on disk. Both must turn up in the summary, the listed one first.
            writeFile(pathOf(incoming.path(), "stray"), "x");
            AnnouncedFile refused;
            refused.name = "/etc/passwd";
            refused.refused = QStringLiteral("the name is a path, not a plain file name");
            refused.storedAs = "refused/1";
            summary = incoming.settle(QList<AnnouncedFile>{refused}, ExistingFile::Skip, true);
        }
        QCOMPARE(summary.refused.size(), 2);
        QCOMPARE(summary.refused[0].shownName, QStringLiteral("\"/etc/passwd\""));
        QCOMPARE(summary.refused[1].why, QStringLiteral("it was not announced as a file"));
        QCOMPARE(
            QDir(target.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
    }
};

QTEST_MAIN(TestProtocolReceiving)
#include "test_protocol_receiving.moc"
