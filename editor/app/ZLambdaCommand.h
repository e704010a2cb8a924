// An undo step made of two functions: what redo does and what undo does. The preference
// editors' models push these for moves, inserts and edits.
#pragma once

#include <QUndoCommand>

#include <functional>
#include <utility>

class ZLambdaCommand : public QUndoCommand {
public:
    ZLambdaCommand(std::function<void()> redo, std::function<void()> undo)
        : mRedo(std::move(redo)), mUndo(std::move(undo))
    {
    }
    void redo() override { mRedo(); }
    void undo() override { mUndo(); }

private:
    std::function<void()> mRedo;
    std::function<void()> mUndo;
};
