#pragma once
// The send-line bar: a line typed and edited whole, then sent with Enter (or Send) followed by
// the chosen line end; Up and Down walk the lines sent before (kept across runs). With "Hex" on,
// the line is read as hex pairs ("01 A0 FF") and exactly those bytes leave, with no line end.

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
// prefixes between them allowed. Throws Failure naming the first piece that is no byte.
QByteArray bytesOfHexText(const QString& text);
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
    // A line that could not be read (bad hex) is reported here.
    using Reporter = std::function<void(const QString& message)>;

    explicit SendLineBar(QWidget* parent = nullptr);

    void setSender(Sender sender) { sender_ = std::move(sender); }
    void setEncoder(Encoder encoder) { encoder_ = std::move(encoder); }
    void setReporter(Reporter reporter) { reporter_ = std::move(reporter); }
    void setHistory(const QStringList& history);
    QStringList history() const { return history_; }
    QLineEdit* line() const { return line_; }
    QCheckBox* hexMode() const { return hex_; }

    // Sends the line as it stands.
    void send();

  Q_SIGNALS:
    void historyChanged(const QStringList& history);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void walkHistory(int step);

    QLineEdit* line_;
    QCheckBox* hex_;
    QPushButton* send_;
    QStringList history_;
    // Where Up/Down stand in the history; history_.size() is the line being typed.
    int walk_ = 0;
    QString typing_;
    Sender sender_;
    Encoder encoder_;
    Reporter reporter_;
};

}  // namespace lumarc
