#pragma once
// The three views the terminal area always has, as TerminalView adapters: the Text view over
// the window's txtTerm (fed by the receive path's filter, not here), the Terminal (VT) view over
// a VtView it owns (fed while shown, catching up when shown again; only while shown does it
// answer the far end's queries or show the echo), and the Hex view over a HexView it owns (fed
// every received and sent chunk, shown or not).

#include "terminal/views/TerminalView.h"

#include <functional>

class QWidget;

namespace lumarc {

class HexView;
class LinesView;
class StampHighlighter;
class TerminalArea;
class VtView;

// The view tools of a view drawn by LinesView.
class LinesViewTools : public TerminalView {
  public:
    void copy() override;
    void paste() override;
    void selectAll() override;
    void clear() override;
    bool find(const QString& what, bool backwards, Qt::CaseSensitivity sensitivity) override;
    void setFindHighlight(const QString& term, Qt::CaseSensitivity sensitivity) override;

  protected:
    virtual LinesView& lines() = 0;
};

class TextViewAdapter : public TerminalView {
  public:
    // text is the window's; it outlives this.
    explicit TextViewAdapter(TerminalArea& text) : text_(text) {}

    ViewKind kind() const override { return ViewKind::Text; }
    QString savedName() const override { return QStringLiteral("Text"); }
    QString caption() const override { return QStringLiteral("&Text"); }
    QWidget* widget() override;
    RawBytes rawBytes() const override { return RawBytes::Never; }
    void echoLine(const QByteArray& bytes) override;

    void copy() override;
    void paste() override;
    void selectAll() override;
    void clear() override;
    bool find(const QString& what, bool backwards, Qt::CaseSensitivity sensitivity) override;
    void setFindHighlight(const QString& term, Qt::CaseSensitivity sensitivity) override;

    void setFonts(const QFont& grid, const QFont& text) override;
    // Each line the Text view starts gets the timestamp, in a colour of its own.
    void setTimestamps(Timestamps mode, const Clock& clock, qint64 portOpenedMs) override;
    void setPortOpened(qint64 portOpenedMs) override { portOpenedMs_ = portOpenedMs; }
    void addMarker(const QString& line) override;

  private:
    // The highlighter for what there is to colour now (stamps, markers).
    void recolour();

    TerminalArea& text_;
    // A marker line was put in since the view was made.
    bool marked_ = false;
    Timestamps timestamps_ = Timestamps::Off;
    Clock clock_;
    qint64 portOpenedMs_ = 0;
    // Colours the timestamps and markers while there are any; the document's child.
    StampHighlighter* stampColours_ = nullptr;
};

class VtViewAdapter : public LinesViewTools {
  public:
    using Sender = std::function<void(const QByteArray& bytes)>;
    using StatusSender = std::function<void(const QString& status)>;

    // Makes the VtView under parent. Answers to the far end's queries leave through answers;
    // the grid's size is told through status while the view is shown.
    VtViewAdapter(QWidget* parent, Sender answers, StatusSender status);
    ~VtViewAdapter() override;

    VtView& view() { return *vt_; }

    ViewKind kind() const override { return ViewKind::Vt; }
    QString savedName() const override { return QStringLiteral("Terminal"); }
    QString caption() const override { return QStringLiteral("Terminal (&VT)"); }
    QWidget* widget() override;
    RawBytes rawBytes() const override { return RawBytes::WhileShown; }
    void received(const QByteArray& bytes, qint64 timeMs, bool live) override;
    // The screen shows the echo itself, but not of its own answers.
    void sent(const QByteArray& bytes, qint64 timeMs, bool echoOn) override;

    void setFonts(const QFont& grid, const QFont& text) override;
    void setTimestamps(Timestamps mode, const Clock& clock, qint64 portOpenedMs) override;
    void setPortOpened(qint64 portOpenedMs) override;
    void setLineLimit(int lines) override;
    // A dim line at the cursor, on a line of its own.
    void addMarker(const QString& line) override;

  protected:
    LinesView& lines() override;
    void chosen() override;

  private:
    void showGridSize(int columns, int rows);

    VtView* vt_;
    Sender answers_;
    StatusSender status_;
    // True while the screen's answer is sent: an answer is not echoed.
    bool answering_ = false;
};

class HexViewAdapter : public LinesViewTools {
  public:
    // Makes the HexView under parent.
    explicit HexViewAdapter(QWidget* parent);
    ~HexViewAdapter() override;

    HexView& view() { return *hex_; }

    ViewKind kind() const override { return ViewKind::Hex; }
    QString savedName() const override { return QStringLiteral("Hex"); }
    QString caption() const override { return QStringLiteral("&Hex"); }
    QWidget* widget() override;
    RawBytes rawBytes() const override { return RawBytes::Always; }
    void received(const QByteArray& bytes, qint64 timeMs, bool live) override;
    // TX rows, echo or not.
    void sent(const QByteArray& bytes, qint64 timeMs, bool echoOn) override;

    void setFonts(const QFont& grid, const QFont& text) override;
    void setTimestamps(Timestamps mode, const Clock& clock, qint64 portOpenedMs) override;
    void setPortOpened(qint64 portOpenedMs) override;
    void setLineLimit(int lines) override;

  protected:
    LinesView& lines() override;

  private:
    HexView* hex_;
};

}  // namespace lumarc
