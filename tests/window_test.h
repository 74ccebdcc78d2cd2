#pragma once

// Base of the tests that drive the real window: finds widgets by their field
// names, clicks them, scripts the file dialogs and reads the boxes shown.

#include "dialogs.h"
#include "main.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

class WindowTest : public QObject {
protected:
    std::unique_ptr<MainDashboard> window;

    // A fresh window with boxes recorded instead of shown.
    void open_window()
    {
        dialogs::set_recording(true);
        window = std::make_unique<MainDashboard>();
        window->show();
    }

    void close_window()
    {
        window.reset();
        dialogs::reset_script();
    }

    template <typename T = QPushButton>
    T* find(const char* name) const
    {
        return window->findChild<T*>(QLatin1String(name));
    }

    void click(const char* name)
    {
        QPushButton* button = find(name);
        QVERIFY2(button, name);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // The panel's select button, with the file dialog answering `files`.
    void choose(const QStringList& files)
    {
        dialogs::set_next_file_names(files);
        click("btn_select");
    }

    // The one box shown so far (a placeholder naming the count otherwise).
    static dialogs::ShownBox only_box()
    {
        const auto boxes = dialogs::recorded_boxes();
        if (boxes.size() != 1)
            return {dialogs::BoxKind::Information, QStringLiteral("(%1 boxes)").arg(boxes.size()), QString()};
        return boxes.first();
    }

    QColor text_colour(const char* label) const
    {
        auto* l = find<QLabel>(label);
        return l->palette().color(l->foregroundRole());
    }
};
