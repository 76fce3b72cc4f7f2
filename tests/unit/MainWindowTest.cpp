// The main window and the video window as their layouts build them, and the
// small rules they share: the extension test, the error text.

#include "Dialogs.h"
#include "WindowHarness.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Forwards to the window's own extension rule, so that the VideoExtension test exercises TForm1
// and not just MediaKinds. It stands outside the unnamed namespace because inside it would be a
// different, file-local class from a global TForm1Probe.
class TForm1Probe {
public:
    static bool IsVideoExtension(const TForm1& f, const QString& e) { return f.IsVideoExtension(e); }
};

namespace {

// Geometry is relative to each widget's parent and is read without showing the window, so the
// numbers are those set at construction. Moving or resizing a control by one pixel fails its row.
TEST(MainWindow, ControlsSitWhereTheLayoutPutsThem) {
    WindowHarness h;
    TForm1& f = *h.form1;
    struct Row { QWidget* w; QRect geometry; QString caption; };
    // The caption is compared only for buttons and labels; for the lists and combo boxes the "" is
    // just a filler. For the BitBtn rows it is a real expectation: they carry no text.
    const Row rows[] = {
        {f.DriveComboBox1, {8, 8, 137, 18}, ""},
        {f.DirectoryListBox1, {8, 32, 137, 97}, ""},
        {f.FileListBox1, {8, 136, 137, 97}, ""},
        {f.ListBox1, {248, 40, 137, 193}, ""},
        {f.Button1, {160, 96, 73, 25}, "->"},
        {f.Button2, {160, 128, 73, 25}, "<-"},
        {f.Button3, {280, 240, 75, 25}, "連続再生"},
        {f.Button4, {40, 240, 75, 25}, "連続再生"},
        {f.Button5, {312, 8, 33, 25}, "↑"},
        {f.Button6, {352, 8, 33, 25}, "↓"},
        {f.BitBtn1, {360, 240, 33, 33}, ""},
        {f.BitBtn2, {240, 240, 33, 33}, ""},
        {f.BitBtn3, {120, 240, 33, 33}, ""},
        {f.BitBtn4, {0, 240, 33, 33}, ""},
        {f.ComboBox1, {152, 176, 49, 20}, ""},
        {f.Label1, {208, 184, 36, 12}, "倍表示"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.w->objectName().toStdString());
        EXPECT_EQ(r.w->geometry(), r.geometry);
        if (auto* b = qobject_cast<QAbstractButton*>(r.w)) {
            EXPECT_EQ(b->text(), r.caption);
        }
        if (auto* l = qobject_cast<QLabel*>(r.w)) {
            EXPECT_EQ(l->text(), r.caption);
        }
    }
}

TEST(MainWindow, WindowPropertiesAndStartState) {
    WindowHarness h;
    TForm1& f = *h.form1;
    EXPECT_EQ(f.windowTitle(), "sorvanta");
    EXPECT_EQ(f.size(), QSize(393, 279));
    // Minimum and maximum equal to the current size mean that the user cannot resize the window.
    EXPECT_EQ(f.minimumSize(), QSize(393, 279));
    EXPECT_EQ(f.maximumSize(), QSize(393, 279));
    EXPECT_EQ(f.pos(), QPoint(271, 109));
    // These are the hints the window asks for; what a window manager draws from them is not
    // tested.
    const Qt::WindowFlags flags = f.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(f.font().pixelSize(), 12);
    EXPECT_EQ(f.palette().color(QPalette::Window), f.palette().color(QPalette::Button));

    EXPECT_EQ(f.PlayIndex, 0);
    EXPECT_FALSE(f.FolderRunning);
    EXPECT_FALSE(f.PlaylistRunning);
    EXPECT_EQ(f.ComboBox1->currentText(), "1");
    EXPECT_EQ(f.ComboBox1->count(), 2);
    EXPECT_EQ(f.ComboBox1->itemText(1), "2");
    EXPECT_FALSE(f.ComboBox1->isEditable());
    EXPECT_EQ(f.ListBox1->count(), 0);
    for (QPushButton* b : {f.BitBtn1, f.BitBtn2, f.BitBtn3, f.BitBtn4}) EXPECT_FALSE(b->isEnabled());
    for (QPushButton* b : {f.Button1, f.Button2, f.Button3, f.Button4, f.Button5, f.Button6})
        EXPECT_TRUE(b->isEnabled());
    EXPECT_FALSE(h.form2->isVisible());
    // These buttons have empty captions, so without an icon they would appear blank.
    for (QPushButton* b : {f.BitBtn1, f.BitBtn2, f.BitBtn3, f.BitBtn4}) EXPECT_FALSE(b->icon().isNull());
}

// Walks Qt's focus chain itself instead of pressing Tab. The chain ignores whether a control is
// enabled, so the BitBtn buttons count here although they are disabled at the start.
TEST(MainWindow, TabOrderFollowsTheLayout) {
    WindowHarness h;
    TForm1& f = *h.form1;
    const QList<QWidget*> expected{f.DriveComboBox1, f.DirectoryListBox1, f.FileListBox1, f.ListBox1,
                                   f.Button1,        f.Button2,           f.Button3,      f.Button4,
                                   f.Button5,        f.Button6,           f.BitBtn1,      f.BitBtn2,
                                   f.BitBtn3,        f.BitBtn4,           f.ComboBox1};
    QList<QWidget*> chain;
    QWidget* w = f.DriveComboBox1;
    do {
        // The chain also passes through widgets outside the list, such as the window itself, and
        // these are skipped. The drive box is recorded before the first step, which is why the
        // loop tests its condition at the end. The size cap stops a walk that keeps meeting listed
        // controls without returning to the drive box.
        if (expected.contains(w)) chain << w;
        w = w->nextInFocusChain();
    } while (w != f.DriveComboBox1 && chain.size() < 40);
    EXPECT_EQ(chain, expected);
}

TEST(MainWindow, JapaneseCaptionsRenderInOneProportionalFace) {
    WindowHarness h;
    // QFontInfo describes the face actually chosen after matching, whereas QFont::family() gives
    // only the name that was requested. Both are needed below.
    const QFontInfo info(h.form1->Button4->font());
    EXPECT_FALSE(info.fixedPitch()) << info.family().toStdString();
    const QString family = info.family();
    EXPECT_TRUE(family.contains("Gothic", Qt::CaseInsensitive) || family.contains("CJK") ||
                family == QString::fromUtf16(u"ＭＳ Ｐゴシック"))
        << family.toStdString();
    // The window asks for a face that is installed, by its own name: a name
    // the font configuration lacks has every installed face sorted against
    // it before one is chosen.
    const QString asked = h.form1->font().family();
    // Checked only where one of these two faces is installed; elsewhere a substituted face is
    // accepted.
    if (QFontDatabase::hasFamily(QStringLiteral("IPAPGothic")) || QFontDatabase::hasFamily(QStringLiteral("IPAGothic"))) {
        EXPECT_TRUE(QFontDatabase::hasFamily(asked)) << asked.toStdString();
    }
    EXPECT_EQ(h.form2->font().family(), asked);
}

TEST(VideoWindow, StartsHiddenWithItsLayout) {
    WindowHarness h;
    TForm2& v = *h.form2;
    EXPECT_FALSE(v.isVisible());
    EXPECT_EQ(v.windowTitle(), "Form2");
    EXPECT_EQ(v.size(), QSize(536, 348));
    EXPECT_EQ(v.pos(), QPoint(215, 128));
    // The panel covers the whole 536 by 348 client area, leaving no margin around the picture.
    EXPECT_EQ(v.Panel1->geometry(), QRect(0, 0, 536, 348));
    EXPECT_EQ(v.Panel1->frameShadow(), QFrame::Raised);
    const Qt::WindowFlags flags = v.windowFlags();
    EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // The player must already be pointed at the panel while the video window is still hidden.
    EXPECT_EQ(h.form1->MediaPlayer1->Display(), v.Panel1);
}

TEST(VideoExtension, DecidesFromTheLastExtensionIgnoringCase) {
    WindowHarness h;
    struct Case { const char* path; const char* extension; bool video; };
    // The extension starts at the last dot of the last path component: "/x/y.tar.avi" gives
    // ".avi", but "dir.avi/file" gives "" because its dot belongs to the folder. A name that is
    // only ".avi" counts as an extension, and a trailing dot gives ".". Full-width letters are not
    // folded to ASCII, so that row is no video.
    const Case cases[] = {
        {"a.avi", ".avi", true},         {"A.AVI", ".AVI", true},        {"clip.Mpg", ".Mpg", true},
        {"x.mpeg", ".mpeg", true},       {"AVSEQ01.DAT", ".DAT", true},  {"song.mp3", ".mp3", false},
        {"t.wav", ".wav", false},        {"m.mid", ".mid", false},       {"noext", "", false},
        {"dir.avi/file", "", false},     {"/x/y.tar.avi", ".avi", true}, {"c:clip", "", false},
        {"a.avi.mp3", ".mp3", false},    {"back\\slash.mpg", ".mpg", true}, {".avi", ".avi", true},
        {"ビデオ.ＡＶＩ", ".ＡＶＩ", false}, {"動画.avi", ".avi", true},   {"trailing.", ".", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QString extension = MediaKinds::ExtractFileExt(QString::fromUtf8(c.path));
        EXPECT_EQ(extension, QString::fromUtf8(c.extension));
        EXPECT_EQ(TForm1Probe::IsVideoExtension(*h.form1, extension), c.video);
    }
}

// The last character is compared by code with the full stop, 0x2E. A hyphen (0x2D), comma, space
// or closing bracket lies below it and stays as it is, while a slash (0x2F), a question mark or a
// kanji lies above and gets a full stop. Empty text stays empty.
TEST(ErrorDisplay, AppendsAFullStopUnlessTheTextEndsInOneOrBelowIt) {
    struct Case { const char* in; const char* out; };
    for (const Case& c : {Case{"Not open", "Not open."}, Case{"", ""}, Case{"Done.", "Done."},
                          Case{"Why?", "Why?."}, Case{"a-", "a-"}, Case{"space ", "space "}, Case{"(x)", "(x)"},
                          Case{"x,", "x,"}, Case{"日本", "日本."}, Case{"Path/", "Path/."}}) {
        EXPECT_EQ(Dialogs::FormatErrorText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
}

} // namespace
