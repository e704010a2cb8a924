/*
 * Keeps one shared book pointer that StErrorBook replaces and its destructor puts back.
 */
#include "ZErrorBook.h"

namespace {

ZBook*& slot()
{
    static ZBook* book = nullptr;
    return book;
}

}  // namespace

ZBook* currentErrorBook()
{
    return slot();
}

StErrorBook::StErrorBook(ZBook* book) : mPrevious(slot())
{
    slot() = book;
}

StErrorBook::~StErrorBook()
{
    slot() = mPrevious;
}
