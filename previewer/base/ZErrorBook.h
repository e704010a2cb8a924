// The book being read or drawn, whose file the lines of the error panel name. A scope sets
// it and restores the previous one at its end, so scopes nest.
#pragma once

class ZBook;

ZBook* currentErrorBook();

class StErrorBook {
public:
    explicit StErrorBook(ZBook* book);
    ~StErrorBook();
    StErrorBook(const StErrorBook&) = delete;
    StErrorBook& operator=(const StErrorBook&) = delete;

private:
    ZBook* mPrevious;
};
