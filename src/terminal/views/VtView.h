#pragma once
// The Terminal (VT) view: a VtScreen drawn in a fixed-pitch font, its grid sized from the
// widget, its scrollback under the screen's rows. Keys are encoded by the screen and handed to
// the key sender; received bytes go in through feed() and are drawn within a frame. The screen
// parses them on a thread of its own (VtFeeder); every use of the screen here waits for the
// bytes fed before it, so the view always sees them all.

#include "terminal/views/HexLog.h"
#include "terminal/views/LinesView.h"
#include "terminal/views/VtFeeder.h"
#include "terminal/views/VtScreen.h"

#include <QRawFont>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace lumarc {

class VtView : public LinesView {
    Q_OBJECT
  public:
    // F10 is a key for the device (its VT sequence) rather than the window's menu bar key.
    void setF10ToDevice(bool on) { f10ToDevice_ = on; }
    bool f10ToDevice() const { return f10ToDevice_; }
    // Sends the bytes a key encodes to; Enter is given as the key path's Enter.
    using KeySender = std::function<void(const QByteArray& bytes)>;
    using EnterSender = std::function<void()>;
    // Gets what the far end asked for (cursor position, device attributes) on the view's
    // thread, after the bytes that asked; answerable as the asking bytes were fed.
    using AnswerSender = std::function<void(const QByteArray& answer, bool answerable)>;

    explicit VtView(QWidget* parent = nullptr);
    ~VtView() override;

    // The screen with every byte fed so far in it.
    VtScreen& screen();
    const VtScreen& screen() const;
    void setKeySender(KeySender sender) { keySender_ = std::move(sender); }
    void setEnterSender(EnterSender sender) { enterSender_ = std::move(sender); }
    void setAnswerSender(AnswerSender sender) { answerSender_ = std::move(sender); }
    // Queries in bytes fed as not answerable (a backlog the far end no longer waits on) are
    // still handed to the answer sender, marked so.
    void feed(const QByteArray& bytes, bool answerable = true);
    // Timestamps in a gutter left of the lines (Off: none).
    void setTimestamps(Timestamps mode, std::function<qint64()> clock, qint64 portOpenedMs);
    void setPortOpened(qint64 portOpenedMs) { portOpenedMs_ = portOpenedMs; }
    void clearView() override;

    qint64 firstLine() const override { return screen().firstLine(); }
    qint64 lineCount() const override { return screen().lineCount(); }
    QString lineText(qint64 number) const override { return screen().lineText(number); }
    GridText gridText(qint64 number) const override;

  protected:
    void drawLine(QPainter& painter, qint64 number, int y) override;
    void gridChanged(int columns, int rows) override;
    int gutterWidth() const override;
    void typeKey(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

  private:
    // On the view's thread: the far end's queries answered since the last call, in order.
    Q_INVOKABLE void takeAnswers();

    bool f10ToDevice_ = false;
    // The glyphs of the printable ASCII characters in one of the view's fonts, so a run of
    // cells in one pen is drawn as one glyph run at the cells' own places.
    struct AsciiGlyphs {
        QFont font;
        QRawFont raw;
        std::array<quint32, 0x7F - 0x21> index{};
    };
    const AsciiGlyphs& glyphsFor(bool bold);
    void takePaletteColours();
    void drawCells(QPainter& painter, const VtScreen& shown, qint64 number, const VtLine& cells,
                   int y);

    VtScreen screen_;
    // Answers the feeder made, waiting for the view's thread; before the feeder, so they
    // outlive its thread.
    std::mutex answersMutex_;
    std::vector<std::pair<QByteArray, bool>> answers_;
    // After the screen, so its thread stops before the screen goes.
    std::unique_ptr<VtFeeder> feeder_;
    KeySender keySender_;
    EnterSender enterSender_;
    AnswerSender answerSender_;
    // When bytes came, for the screen's line times; empty while they are off.
    std::function<qint64()> lineClock_;
    Timestamps timestamps_ = Timestamps::Off;
    qint64 portOpenedMs_ = 0;
    AsciiGlyphs regularGlyphs_;
    AsciiGlyphs boldGlyphs_;
    // The run being gathered, kept to spare an allocation a run.
    std::vector<quint32> runGlyphs_;
    std::vector<QPointF> runPositions_;
};

}  // namespace lumarc
