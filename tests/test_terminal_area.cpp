// txtTerm: the text-box model (CR LF counts two), its display, and user edits flowing back into
// the model. The reference for every model operation is the plain string text box.
#include "support/StringTextBox.h"
#include "support/TableRow.h"
#include "terminal/TerminalArea.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QRandomGenerator>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <functional>

using namespace lumarc;
using lumarc::test::row;

using TextBoxScript = std::function<void(TextBox&)>;
Q_DECLARE_METATYPE(TextBoxScript)

namespace {

// Text is added through the caret: with setSelStart at the length, nothing lies behind the caret
// to be selected, so setSelText replaces nothing and inserts.
void append(TextBox& box, const QString& text) {
    box.setSelStart(box.length());
    box.setSelText(text);
}

// The text is read through a cursor of its own, so the area's caret and selection stay as they
// are. selectedText gives U+2029 between blocks, the same character displayTextOf makes from CR
// LF, so the two strings compare directly.
QString shownText(const TerminalArea& area) {
    QTextCursor all(area.document());
    all.select(QTextCursor::Document);
    return all.selectedText();
}

// Once caught up, the view shows exactly the model.
void verifyInStep(TerminalArea& area) {
    area.showPendingChanges();
    QCOMPARE(shownText(area), displayTextOf(area.text()));
    // A CR LF pair ends a block and a lone CR or LF does not: "a\r\nb" has one pair and two
    // blocks, "a\rb\nc" has no pair and one block. An empty text still has one block.
    QCOMPARE(area.document()->blockCount(), area.text().count(QStringLiteral("\r\n")) + 1);
}

// The area with its view brought up to date after every call, so each change is drawn from a
// view that already shows the text before it.
class RefreshedEachStep : public TextBox {
  public:
    explicit RefreshedEachStep(TerminalArea& area) : area_(area) {}
    int length() const override { return area_.length(); }
    QString text() const override { return area_.text(); }
    void setText(const QString& text) override {
        refreshed([&] { area_.setText(text); });
    }
    int selStart() const override { return area_.selStart(); }
    void setSelStart(int start) override {
        refreshed([&] { area_.setSelStart(start); });
    }
    int selLength() const override { return area_.selLength(); }
    void setSelLength(int length) override {
        refreshed([&] { area_.setSelLength(length); });
    }
    QString selText() const override { return area_.selText(); }
    void setSelText(const QString& text) override {
        refreshed([&] { area_.setSelText(text); });
    }
    void removeLeading(int count) override {
        refreshed([&] { area_.removeLeading(count); });
    }

  private:
    // Takes the change as a callable so that the five changing operations share one order: the
    // model is altered first, then the view is brought up to date and compared with it. The
    // getters go straight to the area and cause no redraw.
    template <typename Change>
    void refreshed(Change change) {
        change();
        verifyInStep(area_);
    }
    TerminalArea& area_;
};

}  // namespace

// QTest finds the private slots through the meta-object and runs a test once for each row of the
// table that its _data slot fills. Model scripts go through the TextBox interface, so one script
// can run on the area and on the reference; the edit scripts need a real area and its key events.
class TestTerminalArea : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void display_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("shown");
        row("line end", "a\r\nb", QStringLiteral("a\u2029b"));
        row("lone CR and LF", "a\rb\nc", QStringLiteral("a\u240Db\u240Ac"));
        row("CR before a pair", "\r\r\n", QStringLiteral("\u240D\u2029"));
        row("LF CR is no pair", "\n\r", QStringLiteral("\u240A\u240D"));
        row("escape sequence", "\x1b[0m", QStringLiteral("\u241B[0m"));
        row("NUL and DEL", QString(QChar(0)) + QChar(0x7F), QStringLiteral("\u2400\u2421"));
        row("tab stays a tab", "a\tb", "a\tb");
        row("Latin-1 letters stay", QStringLiteral("caf\u00E9"), QStringLiteral("caf\u00E9"));
    }
    void display() {
        QFETCH(QString, model);
        QFETCH(QString, shown);
        QCOMPARE(displayTextOf(model), shown);
        QCOMPARE(modelTextOf(shown), model);
    }

    void keyCodes_data() {
        QTest::addColumn<uint>("character");
        QTest::addColumn<int>("code");
        row("letter", uint('A'), 65);
        row("carriage return", uint('\r'), 13);
        row("Latin-1 letter", uint(0xE9), 0xE9);
        // Codes up to the Latin-1 range stand for themselves, as 0xE9 gives 233; a character
        // beyond it has no single-byte code and gives the question mark, 63.
        row("euro sign", uint(0x20AC), int('?'));
        row("outside the BMP", uint(0x1F600), int('?'));
    }
    void keyCodes() {
        QFETCH(uint, character);
        QFETCH(int, code);
        QCOMPARE(keyCodeOf(char32_t(character)), code);
    }

    // Every operation of the model gives what the plain string text box gives.
    void modelMatchesTextBox_data() {
        QTest::addColumn<TextBoxScript>("script");
        row("appended lines", TextBoxScript([](TextBox& b) {
                append(b, "line one\r\nline two\r\n");
                append(b, "three");
            }));
        // The second append changes what is already drawn: the picture for the CR has to turn into
        // a line break, so a redraw that begins at the appended text would miss it. The result
        // "ab\r\ncd" has two blocks.
        row("LF completes a trailing CR", TextBoxScript([](TextBox& b) {
                append(b, "ab\r");
                append(b, "\ncd");
            }));
        // Caret 2 lies between the CR at index 1 and the LF at 2. The text becomes "a\rX\nb": two
        // blocks turn into one, with a picture on both sides of the X.
        row("insert between CR and LF splits the pair", TextBoxScript([](TextBox& b) {
                b.setText("a\r\nb");
                b.setSelStart(2);
                b.setSelText("X");
            }));
        row("deleting between CR and LF joins them", TextBoxScript([](TextBox& b) {
                b.setText("a\rX\nb");
                b.setSelStart(2);
                b.setSelLength(1);
                b.setSelText("");
            }));
        // Of the four characters "ok\r\n" the script removes index 3, the LF. The CR left at the
        // end is no longer half of a pair and is shown as a picture.
        row("last character replaced, LF of a pair", TextBoxScript([](TextBox& b) {
                append(b, "ok\r\n");
                b.setSelStart(b.length() - 1);
                b.setSelLength(1);
                b.setSelText("");
            }));
        row("selection across line ends", TextBoxScript([](TextBox& b) {
                b.setText("l1\r\nl2\r\nl3");
                b.setSelStart(1);
                b.setSelLength(7);
                QCOMPARE(b.selText(), QStringLiteral("1\r\nl2\r\n"));
                b.setSelText("Z");
            }));
        row("caret in the middle of a pair", TextBoxScript([](TextBox& b) {
                b.setText("a\r\nb");
                b.setSelStart(2);
                QCOMPARE(b.selStart(), 2);
            }));
        // Three of the ten characters go, a, b and the CR, which leaves the LF as the first
        // character: the line break turns into a picture. Caret 1 is then just behind that LF.
        row("leading stretch cut through a pair", TextBoxScript([](TextBox& b) {
                b.setText("ab\r\ncd\r\nef");
                b.removeLeading(3);
                b.setSelStart(1);
            }));
        row("control characters",
            TextBoxScript([](TextBox& b) { append(b, QStringLiteral("\x01\x1b[0m\x7f\t!")); }));
        row("trimmed at the front while appended at the end", TextBoxScript([](TextBox& b) {
                for (int i = 0; i < 40; ++i) {
                    if (b.length() > 300) {
                        b.removeLeading(97);
                    }
                    append(b, QStringLiteral("line %1 of text\r\n").arg(i));
                }
            }));
        row("selection clamped to the text", TextBoxScript([](TextBox& b) {
                b.setText("abc");
                b.setSelStart(-4);
                b.setSelLength(99);
                QCOMPARE(b.selLength(), 3);
                b.setSelStart(99);
            }));
    }
    // Runs the script on the reference and on two areas. One is brought up to date after the last
    // call, so its changes have piled up and must be drawn together; the other is drawn after
    // every change. Both ways have to end in the same state.
    void modelMatchesTextBox() {
        QFETCH(TextBoxScript, script);
        test::StringTextBox reference;
        script(reference);
        TerminalArea caughtUpAtEnd;
        TerminalArea caughtUpEachStep;
        RefreshedEachStep eachStep(caughtUpEachStep);
        script(caughtUpAtEnd);
        script(eachStep);
        for (TerminalArea* area : {&caughtUpAtEnd, &caughtUpEachStep}) {
            QCOMPARE(area->text(), reference.text());
            QCOMPARE(area->length(), reference.length());
            QCOMPARE(area->selStart(), reference.selStart());
            QCOMPARE(area->selLength(), reference.selLength());
            verifyInStep(*area);
            const QTextCursor shown = area->textCursor();
            // Selection sizes differ between model and view, because a pair counts two in one and
            // one in the other: "1\r\nl2\r\n" is 7 model characters and 5 on display.
            QCOMPARE(shown.selectionEnd() - shown.selectionStart(),
                     displayTextOf(area->selText()).size());
        }
    }

    void removeLeadingLeavesCaretAtEnd() {
        TerminalArea area;
        area.setText(QStringLiteral("0123456789\r\nabc"));
        area.removeLeading(4);
        QCOMPARE(area.text(), QStringLiteral("456789\r\nabc"));
        QCOMPARE(area.selStart(), area.length());
        verifyInStep(area);
    }

    // What the user does in the view reaches the model, with line ends as CR LF.
    void userEdits_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("caret");
        QTest::addColumn<TextBoxScript>("edit");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("caretAfter");
        // The key list is captured by value because the script runs after this function has
        // returned. The cast holds because userEdits passes a TerminalArea; such a script must not
        // be run on another kind of TextBox.
        const auto keys = [](QList<Qt::Key> list, Qt::KeyboardModifiers modifiers = {}) {
            return TextBoxScript([list, modifiers](TextBox& b) {
                for (const Qt::Key key : list) {
                    QTest::keyClick(static_cast<TerminalArea*>(&b), key, modifiers);
                }
            });
        };
        const auto typed = [](const QString& text) {
            return TextBoxScript(
                [text](TextBox& b) { QTest::keyClicks(static_cast<TerminalArea*>(&b), text); });
        };
        row("typing", "", 0, typed("abc"), "abc", 3);
        row("Enter inserts CR LF", "abcd", 2, keys({Qt::Key_Return}), "ab\r\ncd", 4);
        row("Shift+Enter too", "abcd", 2, keys({Qt::Key_Return}, Qt::ShiftModifier), "ab\r\ncd", 4);
        row("Backspace takes the whole line end", "ab\r\ncd", 4, keys({Qt::Key_Backspace}), "abcd",
            2);
        row("Delete takes the whole line end", "ab\r\ncd", 2, keys({Qt::Key_Delete}), "abcd", 2);
        row("Enter after a lone CR", "a\r", 2, keys({Qt::Key_Return}), "a\r\r\n", 4);
        // The literal is in two pieces because a b right after \x1b would be read as a further hex
        // digit.
        row("Backspace over a control picture",
            "a\x1b"
            "b",
            2, keys({Qt::Key_Backspace}), "ab", 1);
        row("select all and type", "one\r\ntwo", 0, TextBoxScript([](TextBox& b) {
                auto* area = static_cast<TerminalArea*>(&b);
                QTest::keyClick(area, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(area, Qt::Key_X);
            }),
            "x", 1);
        // LF, CR LF and a lone CR in the pasted text each become CR LF, so 5 + 5 + 7 = 17
        // characters go in at 1 and the caret ends at 18.
        row("paste with LF line ends", "[]", 1, TextBoxScript([](TextBox& b) {
                QApplication::clipboard()->setText(QStringLiteral("one\ntwo\r\nthree\r"));
                QTest::keyClick(static_cast<TerminalArea*>(&b), Qt::Key_V, Qt::ControlModifier);
            }),
            "[one\r\ntwo\r\nthree\r\n]", 18);
    }
    void userEdits() {
        QFETCH(QString, before);
        QFETCH(int, caret);
        QFETCH(TextBoxScript, edit);
        QFETCH(QString, after);
        QFETCH(int, caretAfter);
        TerminalArea area;
        area.setText(before);
        area.setSelStart(caret);
        edit(area);
        QCOMPARE(area.text(), after);
        QCOMPARE(area.length(), int(after.size()));
        QCOMPARE(area.selStart(), caretAfter);
        QCOMPARE(area.selLength(), 0);
        verifyInStep(area);
    }

    // Copy gives the characters received, not the pictures that show them: ESC is ESC, a line
    // break LF; a received character that looks like a picture stays what it was.
    void copyGivesTheCharactersReceived_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("copied");
        // The colour sequences and the word make 15 characters and the line end two; the length of
        // 18 is clamped to these 17.
        row("colour sequence", QStringLiteral("\x1b[01;34mbin\x1b[0m\r\n"), 0, 18,
            QStringLiteral("\x1b[01;34mbin\x1b[0m\n"));
        row("lines", QStringLiteral("one\r\ntwo\r\nthree"), 2, 9, QStringLiteral("e\ntwo\nt"));
        row("lone CR and LF, tab, DEL, NUL", QStringLiteral("a\rb\nc\td\x7f\x00e"), 0, 10,
            QStringLiteral("a\rb\nc\td\x7f\x00e"));
        row("bell inside a word", QStringLiteral("ab\u0007cd"), 1, 3, QStringLiteral("b\u0007c"));
        row("no controls", QStringLiteral("plain \u00e9"), 0, 7, QStringLiteral("plain \u00e9"));
    }
    void copyGivesTheCharactersReceived() {
        QFETCH(QString, model);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(QString, copied);
        TerminalArea area;
        area.setText(model);
        area.setSelStart(start);
        area.setSelLength(length);
        area.showPendingChanges();
        QApplication::clipboard()->clear();
        area.copy();
        QCOMPARE(QApplication::clipboard()->text(), copied);
        // The terminal's copy key gives the same.
        QApplication::clipboard()->clear();
        QTest::keyClick(&area, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QApplication::clipboard()->text(), copied);
    }

    // A selection made in the view is the model's selection, counted in model characters.
    void viewSelectionIsModelSelection() {
        TerminalArea area;
        area.setText(QStringLiteral("ab\r\ncd\r\nef"));
        area.showPendingChanges();
        // Positions 1 to 5 in the view span b, the line break, c and d. That is four characters
        // there and five in the model, because the break counts two.
        QTextCursor cursor = area.textCursor();
        cursor.setPosition(1);                           // after "a"
        cursor.setPosition(5, QTextCursor::KeepAnchor);  // after "c"
        area.setTextCursor(cursor);
        QCOMPARE(area.selStart(), 1);
        QCOMPARE(area.selLength(), 5);
        QCOMPARE(area.selText(), QStringLiteral("b\r\ncd"));
    }

    // The handler sees each typed character's code and swallows it with 0; keys that produce
    // no character never reach it.
    void keyPressHandler() {
        TerminalArea area;
        area.setText(QStringLiteral("ab"));
        area.setSelStart(2);
        QList<int> seen;
        area.setKeyPressHandler([&seen](int& keyAscii) {
            seen.append(keyAscii);
            if (keyAscii == 'x') {
                keyAscii = 0;
            }
        });
        QTest::keyClick(&area, Qt::Key_X);
        QTest::keyClick(&area, Qt::Key_Y);
        // The y was typed at the end; Left puts the caret before it and Delete removes it, which
        // is why the final text shows neither letter although the handler saw both.
        QTest::keyClick(&area, Qt::Key_Left);
        QTest::keyClick(&area, Qt::Key_Delete);
        // One key event carrying two UTF-16 units makes one call, with a question mark for the
        // code, while the character itself goes into the text.
        QKeyEvent smiley(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                         QString::fromUcs4(U"\U0001F600"));
        QApplication::sendEvent(&area, &smiley);
        QCOMPARE(seen, (QList<int>{'x', 'y', '?'}));
        QCOMPARE(area.text(), QString(QStringLiteral("ab") + QString::fromUcs4(U"\U0001F600")));
    }

    void costlyFloodStillCatchesUpOnItsOwn() {
        // Random bytes make each frame a new document of short lines and control pictures, the
        // costliest catch-up there is, which spaces the next one out: the view must still keep
        // changing during the flood and show the model once it stops, with nobody forcing it.
        TerminalArea area;
        area.resize(640, 400);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        int viewChanges = 0;
        connect(area.document(), &QTextDocument::contentsChange, [&] { ++viewChanges; });
        constexpr int kChunks = 400;
        constexpr int kChunkSize = 1024;
        constexpr int kTrimAt = 16000;
        constexpr int kTrimBy = 4096;
        QRandomGenerator random(7);
        QElapsedTimer flood;
        flood.start();
        for (int i = 0; i < kChunks; ++i) {
            QString chunk(kChunkSize, Qt::Uninitialized);
            for (QChar& c : chunk) {
                c = QChar(char16_t(random.bounded(256)));
            }
            append(area, chunk);
            // The sixteenth chunk brings the length to 16384, past 16000, and the trim cuts it to
            // 12288; from then on a trim comes with every fourth chunk.
            if (area.length() > kTrimAt) {
                area.removeLeading(kTrimBy);
            }
            // The area's own catch-up needs the event loop; without this call the view could not
            // change until the flood is over.
            QCoreApplication::processEvents();
            // A chunk a millisecond at least, so the flood spans many frames.
            while (flood.elapsed() < i) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
            }
        }
        QVERIFY2(viewChanges > 1, "the view stood still during the flood");
        // Both sides are evaluated again while the event loop runs, until they agree or the time
        // is up. Calling showPendingChanges here would force the very catch-up under test.
        QTRY_COMPARE(shownText(area), displayTextOf(area.text()));
    }
};

QTEST_MAIN(TestTerminalArea)
#include "test_terminal_area.moc"
