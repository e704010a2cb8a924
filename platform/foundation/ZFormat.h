// printf-style formatting of message texts with the object placeholder "%@".
//
// Every argument carries its type, so a format and its arguments can never disagree in a way
// that reads the wrong memory: a missing argument shows "<missing %d>", an argument of the
// wrong kind "<bad %d>" in the text, and the rest of the text is still formatted.
// Numbers are always written in the C locale.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <span>

class PlistValue;

class ZFormatArg {
public:
    enum class Kind { Signed, Unsigned, Real, Text, Object };

    ZFormatArg(bool b) : mKind(Kind::Signed), mInt(b ? 1 : 0) {}
    ZFormatArg(char c) : mKind(Kind::Signed), mInt(c) {}
    ZFormatArg(signed char i) : mKind(Kind::Signed), mInt(i) {}
    ZFormatArg(short i) : mKind(Kind::Signed), mInt(i) {}
    ZFormatArg(int i) : mKind(Kind::Signed), mInt(i) {}
    ZFormatArg(long i) : mKind(Kind::Signed), mInt(i) {}
    ZFormatArg(long long i) : mKind(Kind::Signed), mInt(i) {}
    ZFormatArg(unsigned char u) : mKind(Kind::Unsigned), mInt(int64_t(u)) {}
    ZFormatArg(unsigned short u) : mKind(Kind::Unsigned), mInt(int64_t(u)) {}
    ZFormatArg(unsigned u) : mKind(Kind::Unsigned), mInt(int64_t(u)) {}
    ZFormatArg(unsigned long u) : mKind(Kind::Unsigned), mInt(int64_t(u)) {}
    ZFormatArg(unsigned long long u) : mKind(Kind::Unsigned), mInt(int64_t(u)) {}
    ZFormatArg(double d) : mKind(Kind::Real), mReal(d) {}
    ZFormatArg(float f) : mKind(Kind::Real), mReal(f) {}
    ZFormatArg(const QString& s) : mKind(Kind::Text), mText(s) {}
    ZFormatArg(const char* s) : mKind(Kind::Text), mText(QString::fromUtf8(s)) {}
    // Objects show their description; a number object also serves the numeric placeholders.
    ZFormatArg(const PlistValue& v);

    Kind kind() const { return mKind; }
    int64_t integer() const { return mInt; }
    double real() const { return mReal; }
    const QString& text() const { return mText; }
    // For an object: the numeric kind it also answers (Signed or Real), else Object.
    Kind numberKind() const { return mNumberKind; }

private:
    Kind mKind;
    int64_t mInt = 0;
    double mReal = 0;
    QString mText;
    // Set for a number object: which numeric kind it answers besides "%@".
    Kind mNumberKind = Kind::Object;
};

// Fills the format with the arguments. Supported: %@ %d %i %u %x %X %o %c %C %s %S %f %F %e
// %E %g %G %a %A %%, the flags - + space # 0 ', width and precision (also *), length
// modifiers (accepted and ignored: the argument knows its size) and positions ("%2$@").
QString formatWithArgs(const QString& format, std::span<const ZFormatArg> args);

template <class... A>
QString zformat(const QString& format, const A&... args)
{
    const std::array<ZFormatArg, sizeof...(A)> list{ZFormatArg(args)...};
    return formatWithArgs(format, list);
}
