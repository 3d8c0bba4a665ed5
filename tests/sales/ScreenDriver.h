#pragma once
// The real sales screen over a test station: shown, active, its entry field at hand. A test stocks the
// station's copies first, then opens the screen; closing it empties the current sale it left behind.
#include "SalesFixture.h"

#include "EntryField.h"
#include "untMain.h"
#include "ui_untMain.h"

#include <QApplication>
#include <QPointer>

struct ScreenDriver {
    ScreenDriver() = default;
    ScreenDriver(const ScreenDriver&) = delete;
    ScreenDriver& operator=(const ScreenDriver&) = delete;
    ~ScreenDriver()
    {
        if (form) {
            ClearSaleTemp();
            form->sale().reloadLines();
            delete form.data();
        }
    }

    void open()
    {
        form = new TfrmMain;
        form->show();
        QApplication::setActiveWindow(form);
        edit = form->ui()->edtEnter;
    }

    SalesStation station;
    QPointer<TfrmMain> form;
    EntryField* edit = nullptr;
};
