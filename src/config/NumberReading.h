#pragma once
// How the "&Serial" menu reads a number typed into its prompts, and the default text it offers.
// Pure functions, so every reading rule is tested without a window.

#include <QString>

namespace lumarc {

// Failure number of a number that does not fit a 16-bit property.
inline constexpr int kOverflowFailure = 6;
inline constexpr int kInteger16Min = -32768;
inline constexpr int kInteger16Max = 32767;

// The number an answer begins with, as a 16-bit integer. Blanks, tabs and line feeds anywhere in
// the answer are ignored; the number is an optional sign, digits, an optional decimal point and
// an optional exponent ("1.5e2"), or "&H" / "&O" followed by hexadecimal / octal digits. Reading
// stops at the first character that cannot continue the number; an answer that does not begin
// with a number gives 0. The value is rounded to the nearest whole number, halves to the even
// neighbour. Throws Failure(kOverflowFailure) naming `what` when the result lies outside
// -32768..32767.
int readPromptNumber(const QString& answer, const QString& what);

// A property's value as a prompt's default text: decimal, with one blank before a number that is
// not negative (" 0", " 12", "-5"). Throws Failure(kOverflowFailure) naming `what` when the value
// is no 16-bit integer.
QString numberPromptDefault(int value, const QString& what);

}  // namespace lumarc
