// The main window for keyboard and screen-reader users: names that assistive
// technology reads for every control, the Tab order as a
// keyboard actually walks it, and the message box closing with Enter and Esc.

#include "Application.h"
#include "Dialogs.h"
#include "Texts.h"
#include "WindowHarness.h"

#include <QAccessible>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ---- Accessible names ----------------------------------------------------------

// Every control says what it is and which list it acts on: the lists and the
// drive box are named, the arrow buttons say what they do, the glyph buttons
// which run they skip, and the two run buttons (read by their captions, which
// follow the run) carry a description naming their list. Visible captions
// stay as they are.
TEST(Accessibility, ControlsHaveTheirNamesAndRoles) {
    WindowHarness h;
    TForm1& f = *h.form1;
    const struct {
        QWidget* widget;
        QString name;
        QString description;
        QAccessible::Role role;
        QString caption;  // the visible text, unchanged
    } rows[] = {
        {f.DirectoryListBox1, Texts::FolderListName(), "", QAccessible::List, ""},
        {f.FileListBox1, Texts::FileListName(), "", QAccessible::List, ""},
        {f.ListBox1, Texts::PlaylistName(), "", QAccessible::List, ""},
        {f.BitBtn1, Texts::PlaylistNextName(), "", QAccessible::Button, ""},
        {f.BitBtn2, Texts::PlaylistPreviousName(), "", QAccessible::Button, ""},
        {f.BitBtn3, Texts::FolderNextName(), "", QAccessible::Button, ""},
        {f.BitBtn4, Texts::FolderPreviousName(), "", QAccessible::Button, ""},
        {f.Button1, Texts::AddName(), "", QAccessible::Button, "->"},
        {f.Button2, Texts::RemoveName(), "", QAccessible::Button, "<-"},
        {f.Button3, Texts::IdleCaption(), Texts::PlaylistRunDescription(), QAccessible::Button, "連続再生"},
        {f.Button4, Texts::IdleCaption(), Texts::FolderRunDescription(), QAccessible::Button, "連続再生"},
        {f.Button5, Texts::MoveUpName(), "", QAccessible::Button, "↑"},
        {f.Button6, Texts::MoveDownName(), "", QAccessible::Button, "↓"},
    };
    QSet<QString> heard;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.widget->objectName().toStdString());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(r.widget);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->text(QAccessible::Name), r.name);
        EXPECT_EQ(iface->text(QAccessible::Description), r.description);
        EXPECT_EQ(iface->role(), r.role);
        if (auto* button = qobject_cast<QPushButton*>(r.widget)) {
            EXPECT_EQ(button->text(), r.caption);
        }
        // What a reader says: the name, then the description.
        const QString said = r.name + QLatin1Char('|') + r.description;
        EXPECT_FALSE(heard.contains(said)) << "read the same as another control";
        heard.insert(said);
    }
}

// A run button's name follows its caption, so a reader hears "再生停止" while
// the run is active; its description still names the list.
TEST(Accessibility, RunButtonsAreReadByTheirCurrentCaption) {
    WindowHarness h;
    TForm1& f = *h.form1;
    const QString dir = h.OpenFolder({"a.wav"});
    f.ListBox1->addItem(dir + "/a.wav");
    f.Button3->click();
    QAccessibleInterface* run = QAccessible::queryAccessibleInterface(f.Button3);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->text(QAccessible::Name), Texts::RunningCaption());
    EXPECT_EQ(run->text(QAccessible::Description), Texts::PlaylistRunDescription());
}

// The drive box is named, and on Linux, where Qt names a combo box by its
// current item, it is also labelled by a label that is never shown.
TEST(Accessibility, DriveBoxIsLabelledWithoutAVisibleLabel) {
    WindowHarness h;
    TForm1& f = *h.form1;
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    EXPECT_EQ(f.DriveComboBox1->accessibleName(), Texts::DriveBoxName());
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(f.DriveComboBox1);
    ASSERT_NE(box, nullptr);
    QStringList labels;
    for (const auto& relation : box->relations(QAccessible::Label)) {
        labels << relation.first->text(QAccessible::Name);
        auto* label = qobject_cast<QWidget*>(relation.first->object());
        ASSERT_NE(label, nullptr);
        EXPECT_FALSE(label->isVisible());
    }
    EXPECT_EQ(labels, QStringList{Texts::DriveBoxName()});
}

// The zoom selector: named "倍表示" both as its own accessible name and
// through its label, since on Linux Qt reports a combo box's current item as
// its name and screen readers announce the label it is labelled by.
TEST(Accessibility, ZoomSelectorIsLabelledByItsCaption) {
    WindowHarness h;
    TForm1& f = *h.form1;
    EXPECT_EQ(f.ComboBox1->accessibleName(), Texts::ZoomName());
    QAccessibleInterface* combo = QAccessible::queryAccessibleInterface(f.ComboBox1);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->role(), QAccessible::ComboBox);
    QStringList labels;
    for (const auto& relation : combo->relations(QAccessible::Label)) labels << relation.first->text(QAccessible::Name);
    EXPECT_EQ(labels, QStringList{Texts::ZoomName()});
    QAccessibleInterface* label = QAccessible::queryAccessibleInterface(f.Label1);
    ASSERT_NE(label, nullptr);
    QList<QAccessibleInterface*> labelled;
    for (const auto& relation : label->relations(QAccessible::Labelled)) labelled << relation.first;
    EXPECT_EQ(labelled, QList<QAccessibleInterface*>{combo});
#ifndef Q_OS_UNIX
    EXPECT_EQ(combo->text(QAccessible::Name), Texts::ZoomName());
#endif
}

// A glyph button's name does not change with its state, and a screen reader
// learns from the state that it cannot be pressed while idle.
TEST(Accessibility, GlyphButtonsReportDisabledWhileIdle) {
    WindowHarness h;
    TForm1& f = *h.form1;
    for (QPushButton* b : {f.BitBtn1, f.BitBtn2, f.BitBtn3, f.BitBtn4}) {
        SCOPED_TRACE(b->objectName().toStdString());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(b);
        ASSERT_NE(iface, nullptr);
        EXPECT_TRUE(iface->state().disabled);
        EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty());
    }
}

// ---- Keyboard ------------------------------------------------------------------

enum class RunState { Idle, Folder, Playlist };

struct TabCase {
    const char* name;
    RunState state;
    // Object names in the order Tab visits them; disabled controls are skipped.
    std::vector<const char*> order;
};

std::ostream& operator<<(std::ostream& os, const TabCase& c) { return os << c.name; }

const TabCase kTabCases[] = {
    {"idle",
     RunState::Idle,
     {"DriveComboBox1", "DirectoryListBox1", "FileListBox1", "ListBox1", "Button1", "Button2", "Button3", "Button4",
      "Button5", "Button6", "ComboBox1"}},
    {"folder_run",
     RunState::Folder,
     {"DriveComboBox1", "DirectoryListBox1", "FileListBox1", "ListBox1", "Button4", "BitBtn3", "BitBtn4",
      "ComboBox1"}},
    {"playlist_run",
     RunState::Playlist,
     {"DriveComboBox1", "DirectoryListBox1", "FileListBox1", "ListBox1", "Button3", "BitBtn1", "BitBtn2",
      "ComboBox1"}},
};

class TabOrder : public ::testing::TestWithParam<TabCase> {
protected:
    void SetUp() override {
        const QString dir = h.OpenFolder({"a.mp3", "b.mp3"});
        if (GetParam().state == RunState::Folder) f.Button4->click();
        if (GetParam().state == RunState::Playlist) {
            f.ListBox1->addItem(dir + QStringLiteral("/a.mp3"));
            f.Button3->click();
        }
        f.show();
        f.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    }

    // Presses the key on whatever has the focus and names what has it after.
    QString Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = f.focusWidget() ? f.focusWidget() : &f;
        QTest::keyClick(target, key, modifiers);
        return f.focusWidget() ? f.focusWidget()->objectName() : QString();
    }

    WindowHarness h;
    TForm1& f = *h.form1;
};

TEST_P(TabOrder, TabAndShiftTabWalkTheEnabledControlsInTheLayoutOrder) {
    const std::vector<const char*>& order = GetParam().order;
    f.DriveComboBox1->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(f.focusWidget(), f.DriveComboBox1);

    std::vector<std::string> forward{order.front()};
    for (size_t i = 1; i <= order.size(); ++i) forward.push_back(Press(Qt::Key_Tab).toStdString());
    std::vector<std::string> want(order.begin(), order.end());
    want.push_back(order.front());  // and round again
    EXPECT_EQ(forward, want);

    std::vector<std::string> backward{order.front()};
    for (size_t i = 1; i <= order.size(); ++i) backward.push_back(Press(Qt::Key_Backtab).toStdString());
    std::vector<std::string> reversed{order.front()};
    for (auto it = order.rbegin(); it != order.rend(); ++it) reversed.push_back(*it);
    EXPECT_EQ(backward, reversed);
}

INSTANTIATE_TEST_SUITE_P(States, TabOrder, ::testing::ValuesIn(kTabCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The keyboard does what the mouse does: Space on the focused run button
// starts the folder run, and on the focused next button skips (a stop).
TEST(Keyboard, SpaceOnTheFocusedButtonsStartsAndSkips) {
    WindowHarness h;
    TForm1& f = *h.form1;
    h.OpenFolder({"a.mp3", "b.mp3"});
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));

    f.Button4->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.Button4, Qt::Key_Space);
    EXPECT_TRUE(f.FolderRunning);
    h.TakeCalls();

    f.BitBtn3->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(f.focusWidget(), f.BitBtn3);
    QTest::keyClick(f.BitBtn3, Qt::Key_Space);
    EXPECT_TRUE(h.TakeCalls().contains(QStringLiteral("stop")));
}

// ---- The message box -------------------------------------------------------------

struct BoxCase {
    const char* name;
    void (*show)(const QString&);
    Qt::Key key;
    QString text;       // what is asked to be shown
    QString shown;      // what the box says
    QMessageBox::Icon icon;
};

std::ostream& operator<<(std::ostream& os, const BoxCase& c) { return os << c.name; }

const BoxCase kBoxCases[] = {
    {"message_return", Dialogs::ShowMessage, Qt::Key_Return, "終了", "終了", QMessageBox::NoIcon},
    {"message_enter", Dialogs::ShowMessage, Qt::Key_Enter, "終了", "終了", QMessageBox::NoIcon},
    {"message_escape", Dialogs::ShowMessage, Qt::Key_Escape, "終了", "終了", QMessageBox::NoIcon},
    {"error_return", Dialogs::ShowError, Qt::Key_Return, "Drive not ready", "Drive not ready.", QMessageBox::Critical},
    {"error_escape", Dialogs::ShowError, Qt::Key_Escape, "Drive not ready", "Drive not ready.", QMessageBox::Critical},
};

// What the box looked like when it came up, and whether the key closed it.
struct SeenBox {
    bool appeared = false;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    bool okIsDefault = false, okIsEscape = false;
    bool openAfterKey = true;
};

class MessageBoxKeys : public ::testing::TestWithParam<BoxCase> {};

// The real modal box, no recorder installed: a zero-interval timer, which
// runs inside the box's own event loop, waits for it to become the active
// modal widget and presses the key on the focused button as a user would.
TEST_P(MessageBoxKeys, TheKeyClosesTheBox) {
    const BoxCase& c = GetParam();
    Dialogs::SetNotifier(nullptr);
    Application::SetTitle(QStringLiteral("sorvanta"));

    SeenBox seen;
    QTimer watcher;
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        watcher.stop();
        seen.appeared = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton* b : box->buttons()) seen.buttons << b->text();
        QAbstractButton* ok = box->buttons().value(0);
        seen.okIsDefault = ok && box->defaultButton() == ok;
        seen.okIsEscape = ok && box->escapeButton() == ok;
        QWidget* target = box->focusWidget() ? box->focusWidget() : box;
        QTest::keyClick(target, c.key);
        seen.openAfterKey = box->isVisible();
    });
    // Safety net only: if the key did not close the box, close it so that
    // the suite fails instead of hanging.
    bool forced = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            forced = true;
            dialog->done(0);
        }
    });
    watcher.start();
    guard.start(10000);

    c.show(c.text);

    ASSERT_TRUE(seen.appeared);
    EXPECT_FALSE(forced) << "the box stayed open";
    EXPECT_FALSE(seen.openAfterKey);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(seen.title, "sorvanta");
    EXPECT_EQ(seen.text, c.shown);
    EXPECT_EQ(seen.icon, c.icon);
    EXPECT_EQ(seen.buttons, QStringList{"OK"});
    EXPECT_TRUE(seen.okIsDefault);
    EXPECT_TRUE(seen.okIsEscape);
}

INSTANTIATE_TEST_SUITE_P(Boxes, MessageBoxKeys, ::testing::ValuesIn(kBoxCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
