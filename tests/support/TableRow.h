#pragma once
// One row of a data-driven test on one line: row("name", a, b, c) is
// QTest::newRow("name") << a << b << c. Values are taken by value, so string literals arrive as
// const char*, which Qt Test stores as QString.

#include <QTest>

namespace lumarc::test {

template <typename... Values>
void row(const char* name, Values... values) {
    (QTest::newRow(name) << ... << values);
}

}  // namespace lumarc::test
