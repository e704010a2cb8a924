// The colour of text and rules that colour specials set, one stack per book, and the program's
// named colours (the dvips colour names).
#pragma once

#include "ZPageOutput.h"
#include "ZSpclReader.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <vector>

class ZDVIPort;
struct ZDVISpclBuff;
struct SDVISpclInfo;

class ZSpclColorStack {
public:
    // What readColorSpec found.
    enum { kSpecColour = -2, kSpecNone = -1, kSpecPush = 3, kSpecPop = 4, kSpecDefine = 5 };

    explicit ZSpclColorStack(ZDVISpclBuff& owner) : mOwner(owner) {}

    bool doColorSpecial(ZDVIPort& port, ZSpclReader& reader);
    bool doBackgroundSpecial(ZSpclReader& reader);
    // The colour comes in as the one whose alpha a new colour keeps.
    int readColorSpec(ZSpclReader& reader, ZRGBA& colour);

    void pushColor(ZDVIPort& port, const ZRGBA& colour);
    void setColor(ZDVIPort& port, const ZRGBA& colour);
    bool popAndApply(ZDVIPort& port);
    void setPageColor(const ZRGBA& colour);
    bool popColor();

    void defineColor(ZSpclText name, const ZRGBA& colour);
    std::optional<ZRGBA> colorForName(ZSpclText name) const;
    std::optional<ZRGBA> namedColorWithTint(ZSpclReader& reader, ZSpclText name, int divisor) const;

    void saveState(SDVISpclInfo& info) const;
    void restoreState(const SDVISpclInfo& info);

    const ZRGBA& currentColor() const { return mCurrent; }
    const std::vector<ZRGBA>& stack() const { return mStack; }

private:
    int divisor() const;
    void apply(ZDVIPort& port) const;

    ZDVISpclBuff& mOwner;
    std::vector<ZRGBA> mStack;
    // Kept for the life of the book, not per page.
    std::map<QByteArray, ZRGBA> mDefined;
    ZRGBA mCurrent{0, 0, 0, 1};
};

// The named colour of a lower-case name; none when there is none.
std::optional<ZRGBA> namedColorForName(const QString& name);
