// A dialog made from its Qt Designer form, as the panels of the programs are.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class SampleForm;
}

class SampleForm : public QDialog {
public:
    SampleForm();
    ~SampleForm() override;

private:
    std::unique_ptr<Ui::SampleForm> mUi;
};
