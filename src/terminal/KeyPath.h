#pragma once
// The key path: how typed keys, committed input-method text, pasted text and the views' encoded
// keys leave through the port, and what the local echo shows of them. Every byte sent from the
// keyboard goes through send(), so the Hex view sees each one and one failure gives one message.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringView>

#include <functional>

namespace lumarc {

class Prompts;
class SerialComponent;

// What Enter (and a line end in pasted text) leaves as.
enum class EnterSends { Cr, Lf, CrLf };

QByteArray lineEndBytes(EnterSends enter);
// Typed or pasted text as it leaves: each character its ISO-8859-1 byte ('?' outside that set),
// each line end (CR LF, LF or a lone CR) what Enter sends.
QByteArray typedBytesOf(QStringView text, EnterSends enter);
// What the echo shows of sent bytes in the text-box model: one character per byte, each line end
// (CR LF, LF, lone CR) a text-box line end.
QString echoTextOf(const QByteArray& sent);

class KeyPath : public QObject {
    Q_OBJECT
  public:
    KeyPath(SerialComponent& serial, Prompts& prompts, QObject* parent = nullptr);

    EnterSends enterSends() const { return enterSends_; }
    void setEnterSends(EnterSends enter) { enterSends_ = enter; }

    // While held() is true (the port waits for its vanished device), keys are neither sent nor
    // queued nor edited locally; each refused send calls refused(), which tells the user.
    void setHold(std::function<bool()> held, std::function<void()> refused);

    // True while the port is open (or held), so keys leave instead of editing locally.
    bool sendsKeys() const;
    // Writes bytes to the port after all earlier output. A refused write is reported here, once;
    // one that finds the device gone is not, as the device-gone event tells the user.
    // Returns whether the bytes were handed to the port.
    bool send(const QByteArray& bytes);

  Q_SIGNALS:
    // Bytes the port took from the keyboard path.
    void bytesSent(const QByteArray& bytes);

  private:
    SerialComponent& serial_;
    Prompts& prompts_;
    EnterSends enterSends_ = EnterSends::Cr;
    std::function<bool()> held_;
    std::function<void()> refused_;
};

}  // namespace lumarc
