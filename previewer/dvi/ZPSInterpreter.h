// The small PostScript of "ps:" specials: numbers and 28 operators (arithmetic, graphics
// state, colour, paths, transformations, painting), drawn straight into the page's context
// at the special's place. Every other word is skipped.
#pragma once

#include "ZSpclReader.h"

#include <QPainterPath>

#include <cstdint>
#include <vector>

class GraphicsContext;
class ZDVIPort;

// What one page may hold: numbers on the stack, open saves, points of the path.
constexpr size_t kPSMaxStack = 1024;
constexpr int64_t kPSMaxSaves = 64;
constexpr int kPSMaxPathPoints = 100000;
// A number larger than this in size makes the special fail.
constexpr double kPSMaxMagnitude = 1e6;

class ZPSInterpreter {
public:
    explicit ZPSInterpreter(ZDVIPort& port);
    ~ZPSInterpreter();
    ZPSInterpreter(const ZPSInterpreter&) = delete;
    ZPSInterpreter& operator=(const ZPSInterpreter&) = delete;

    // True when the text was read to its end.
    bool runSpecial(ZSpclReader& reader);

    const std::vector<double>& stack() const { return mStack; }
    int64_t openSaves() const { return mOpenSaves; }
    const QPainterPath& path() const { return mPath; }

private:
    bool runOperator(int op, GraphicsContext* context);
    bool pop(double* value);
    bool push(double value);
    bool addPoints(int count);

    ZDVIPort& mPort;
    std::vector<double> mStack;
    int64_t mOpenSaves = 0;
    // The current path, in the user space current when its points were added (kept in
    // device space so that a later transformation does not move them).
    QPainterPath mPath;
    int mPathPoints = 0;
    std::vector<QPainterPath> mSavedPaths;
};
