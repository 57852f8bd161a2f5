#pragma once
// The send-line bar: a line typed and edited whole, then sent with Enter (or Send) followed by
// the chosen line end; Up and Down walk the lines sent before (kept across runs). With "Hex" on,
// the line is read as hex pairs ("01 A0 FF") and exactly those bytes leave, with no line end.
// A hex line that is no bytes is not sent: the field shows the error itself (a red outline, the
// message in its tooltip, the cursor at the first bad digit) until its text reads as bytes or
// Hex is turned off; no message box comes up.

#include <QByteArray>
#include <QStringList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace lumarc {

inline constexpr int kSendHistoryLines = 50;

// The bytes hex pairs stand for: pairs of 0-9/A-F (either case), spaces, commas and "0x"
// prefixes between them allowed. Throws Failure naming the first piece that is no byte and the
// position of its first bad digit.
QByteArray bytesOfHexText(const QString& text);
// The index in text of the first character that keeps it from reading as bytes: one that is no
// hex digit, the digit left without a partner, or the "x" of a "0x" with no digits after it.
// -1 when the text reads as bytes.
qsizetype firstBadHexDigit(const QString& text);
// The history after sending line: it goes to the end, an earlier copy of it leaves, and only
// the newest kSendHistoryLines stay.
QStringList historyAfterSending(QStringList history, const QString& line);

class SendLineBar : public QWidget {
    Q_OBJECT
  public:
    // Sends the bytes of a line; returns whether they left.
    using Sender = std::function<bool(const QByteArray& bytes)>;
    // What a text line leaves as (its characters and the line end).
    using Encoder = std::function<QByteArray(const QString& line)>;

    explicit SendLineBar(QWidget* parent = nullptr);

    void setSender(Sender sender) { sender_ = std::move(sender); }
    void setEncoder(Encoder encoder) { encoder_ = std::move(encoder); }
    void setHistory(const QStringList& history);
    QStringList history() const { return history_; }
    QLineEdit* line() const { return line_; }
    QCheckBox* hexMode() const { return hex_; }
    // The error the field shows for its hex text; empty while it shows none.
    QString hexError() const { return hexError_; }

    // Sends the line as it stands.
    void send();

  Q_SIGNALS:
    void historyChanged(const QStringList& history);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void walkHistory(int step);
    // Shows message on the field (empty: the field as usual).
    void showHexError(const QString& message);
    // While an error shows: gone once the text reads as bytes, else brought up to date.
    void recheckHexError();

    QLineEdit* line_;
    QCheckBox* hex_;
    QPushButton* send_;
    QStringList history_;
    // Where Up/Down stand in the history; history_.size() is the line being typed.
    int walk_ = 0;
    QString typing_;
    Sender sender_;
    Encoder encoder_;
    QString hexError_;
    QString lineDescription_;
};

}  // namespace lumarc
