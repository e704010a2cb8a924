// While it lives, TeX characters are drawn with an extra stroke of 0.02 of the font size
// when the flag is set; the former ratio comes back at its end.
#pragma once

class StThickCharStroke {
public:
    explicit StThickCharStroke(bool flag);
    ~StThickCharStroke();
    StThickCharStroke(const StThickCharStroke&) = delete;
    StThickCharStroke& operator=(const StThickCharStroke&) = delete;

    // What page drawing reads.
    static double currentStrokeRatio();

private:
    double mSaved;
};
