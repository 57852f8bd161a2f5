#pragma once
// The one failure idiom: every refused step throws a Failure (number, text); handlers catch it
// through a FailureTrap and report it, or drop it, as the procedure says.

#include <QString>

#include <exception>
#include <string>

namespace lumarc {

// A cancelled file dialog is this failure; commands end without a message on it.
inline constexpr int kDialogCancelled = 32755;
// General-purpose number for failures that have no number of their own.
inline constexpr int kGeneralFailure = 1;

class Failure : public std::exception {
  public:
    Failure(int number, QString text)
        : number_(number), text_(std::move(text)), what_(text_.toStdString()) {}
    explicit Failure(QString text) : Failure(kGeneralFailure, std::move(text)) {}

    int number() const noexcept { return number_; }
    const QString& text() const noexcept { return text_; }
    const char* what() const noexcept override { return what_.c_str(); }

  private:
    int number_;
    QString text_;
    std::string what_;
};

}  // namespace lumarc
