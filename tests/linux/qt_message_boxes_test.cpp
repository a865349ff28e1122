#include "platform/linux/desktop/message_boxes_qt.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <chrono>
#include <functional>
#include <memory>

#include "support/qt_desktop_fixture.h"

namespace tarvik::platform::qt {
namespace {

using namespace std::chrono_literals;

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QWidget* parent = nullptr;
    Qt::TextFormat format = Qt::AutoText;
};

class QtMessageBoxesTest : public QtDesktopTest {
  protected:
    // Shows a box and, once it is up, records what it looks like and lets `answer` close it.
    BoxAnswer show_and_answer(BoxKind kind, const ui::WindowView* owner,
                              const std::function<void(QMessageBox&)>& answer) {
        desktop_->ui_loop().start_timer(20ms, [&, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen_ = {box->windowTitle(),     box->text(),         box->icon(),
                     box->standardButtons(), box->parentWidget(), box->textFormat()};
            answer(*box);
        });
        return desktop_->message_boxes().show(kind, owner, "Title", "Some text");
    }

    SeenBox seen_;
};

TEST_F(QtMessageBoxesTest, EachKindHasItsIconAndButtons) {
    struct Case {
        BoxKind kind;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    };
    for (const Case& c : {Case{BoxKind::Error, QMessageBox::Critical, QMessageBox::Ok},
                          Case{BoxKind::Warning, QMessageBox::Warning, QMessageBox::Ok},
                          Case{BoxKind::Information, QMessageBox::Information, QMessageBox::Ok},
                          Case{BoxKind::YesNo, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No}}) {
        const auto answer = show_and_answer(c.kind, nullptr, [](QMessageBox& box) { box.close(); });
        EXPECT_EQ(seen_.icon, c.icon);
        EXPECT_EQ(seen_.buttons, c.buttons);
        EXPECT_EQ(seen_.title, "Title");
        EXPECT_EQ(seen_.text, "Some text");
        EXPECT_EQ(seen_.parent, nullptr);
        EXPECT_EQ(seen_.format, Qt::PlainText) << "a server's text never reads as markup";
        EXPECT_EQ(answer, c.kind == BoxKind::YesNo ? BoxAnswer::No : BoxAnswer::Ok);
    }
}

TEST_F(QtMessageBoxesTest, YesNoAnswersYesOnlyForYes) {
    const auto yes = [](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); };
    const auto no = [](QMessageBox& box) { box.button(QMessageBox::No)->click(); };
    // Escape presses no button itself; the box has to map it to No, so that dismissing a question
    // never counts as consent.
    const auto escape = [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); };
    EXPECT_EQ(show_and_answer(BoxKind::YesNo, nullptr, yes), BoxAnswer::Yes);
    EXPECT_EQ(show_and_answer(BoxKind::YesNo, nullptr, no), BoxAnswer::No);
    EXPECT_EQ(show_and_answer(BoxKind::YesNo, nullptr, escape), BoxAnswer::No);
}

TEST_F(QtMessageBoxesTest, BoxWithAnOwnerBelongsToItsWindow) {
    auto main = desktop_->make_main_window(ui::main_window_content(), {});
    main->show_and_raise();
    show_and_answer(BoxKind::Warning, main.get(),
                    [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); });
    // The recorded parent is only compared as an address. It shows that the owner's view was
    // turned into the QWidget behind it.
    EXPECT_EQ(seen_.parent, dynamic_cast<QtWindowView&>(*main).widget());
}

}  // namespace
}  // namespace tarvik::platform::qt
