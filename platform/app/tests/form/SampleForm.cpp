/*
 * Builds the dialog's widgets from its form and owns them.
 */
#include "SampleForm.h"

#include "ui_SampleForm.h"

SampleForm::SampleForm() : mUi(std::make_unique<Ui::SampleForm>())
{
    mUi->setupUi(this);
}

SampleForm::~SampleForm() = default;
