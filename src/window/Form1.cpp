#include "window/Form1.h"

#include "platform/Failure.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/settings/SettingsStore.h"
#include "window/EndProgram.h"
#include "window/FileListView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>

namespace tavrello {

namespace {

// Places are designed in twips, 15 to a device-independent pixel; Qt scales those on
// high-DPI screens.
constexpr double kTwipsPerPixel = 15.0;
int px(int twips) { return qRound(twips / kTwipsPerPixel); }
QRect twips(int left, int top, int width, int height)
{
    return QRect(px(left), px(top), px(width), px(height));
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, QRect place)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(place);
    b->setAutoDefault(false);
    return b;
}

QRadioButton* makeOption(QWidget* parent, const char* name, const QString& caption, QRect place)
{
    auto* o = new QRadioButton(caption, parent);
    o->setObjectName(QLatin1String(name));
    o->setGeometry(place);
    return o;
}

QGroupBox* makeFrame(QWidget* parent, const char* name, const QString& caption, QRect place)
{
    auto* f = new QGroupBox(caption, parent);
    f->setObjectName(QLatin1String(name));
    f->setGeometry(place);
    return f;
}

} // namespace

Form1::Form1(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Form1"));
    // Fixed single border, a minimize box, no maximize box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    // Arial, or the metric twin that Linux desktops carry.
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont font(QStringLiteral("Arial"), 9, QFont::Bold);
    setFont(font);

    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    buildControls();

    // The design's 8040 x 9780 twips hold every control with the same margin all
    // round; the window manager draws its frame outside this area.
    setFixedSize(px(8040), px(9780));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
}

Form1::~Form1() = default;

void Form1::buildControls()
{
    PushButton4
        = makeButton(this, "PushButton4", QStringLiteral("Help"), twips(120, 120, 7800, 405));
    PushButton6 = makeButton(
        this, "PushButton6", QStringLiteral("Enter Your API Key"), twips(120, 630, 7800, 405));
    PushButton8 = makeButton(
        this, "PushButton8", QStringLiteral("Test Your API Key"), twips(120, 1140, 7800, 405));

    ListView1 = new FileListView(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setGeometry(twips(120, 1650, 7800, 2430));
    ListView1->setToolTip(QStringLiteral(
        "Drag and drop files here. Double-click item to remove it. Move | line to right and out "
        "of window to reveal full names."));

    PushButton1 = makeButton(
        this, "PushButton1", QStringLiteral("Add Excel Files"), twips(120, 4170, 3840, 405));
    PushButton5 = makeButton(this, "PushButton5", QStringLiteral("Add All Excel Files In Folder"),
        twips(4080, 4170, 3840, 405));
    PushButton7 = makeButton(
        this, "PushButton7", QStringLiteral("Clear List"), twips(120, 4680, 3840, 405));
    PushButton3 = makeButton(this, "PushButton3", QStringLiteral("Load Sample/Example Files"),
        twips(4080, 4680, 3840, 405));

    Frame1 = makeFrame(
        this, "Frame1", QStringLiteral("Language Options"), twips(120, 5130, 7800, 800));
    Combo1 = new QComboBox(Frame1);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setEditable(false);
    Combo1->setGeometry(twips(240, 300, 7320, 345));

    Frame2 = makeFrame(
        this, "Frame2", QStringLiteral("Apply Changes To"), twips(120, 5990, 7800, 735));
    Option4
        = makeOption(Frame2, "Option4", QStringLiteral("Active sheet"), twips(240, 300, 1545, 255));
    Option5 = makeOption(
        Frame2, "Option5", QStringLiteral("Block of specific cells"), twips(1800, 300, 2175, 255));
    Option3 = makeOption(
        Frame2, "Option3", QStringLiteral("Entire workbook"), twips(4200, 300, 1860, 255));

    Frame5 = makeFrame(this, "Frame5", QStringLiteral("Save Option"), twips(120, 6795, 7800, 1815));
    Option1 = makeOption(Frame5, "Option1", QStringLiteral("Save results to this folder:"),
        twips(240, 300, 3615, 255));
    Frame3 = makeFrame(Frame5, "Frame3", QString(), twips(480, 510, 6840, 795));
    Text1 = new QLineEdit(Frame3);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(twips(240, 300, 5670, 345));
    PushButton9
        = makeButton(Frame3, "PushButton9", QStringLiteral("..."), twips(6000, 300, 600, 345));
    Option2 = makeOption(Frame5, "Option2",
        QStringLiteral("Save results in folder of original file"), twips(240, 1410, 3615, 255));

    PushButton2 = makeButton(
        this, "PushButton2", QStringLiteral("Start Changing "), twips(120, 8730, 7800, 405));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(twips(120, 9250, 7800, 405));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(true);
    ProgressBar1->setAlignment(Qt::AlignCenter);
    SetProgressText(QStringLiteral("Progress Bar"));

    // Before start-up "Block of specific cells" and "Save results to this folder:"
    // are the chosen ones; start-up replaces both choices.
    Option5->setChecked(true);
    Option1->setChecked(true);

    // Names for screen readers and automation; the buttons' captions name them already,
    // but are set here too so the names stay when a caption changes.
    for (QPushButton* b : { PushButton1, PushButton2, PushButton3, PushButton4, PushButton5,
             PushButton6, PushButton7, PushButton8 })
        b->setAccessibleName(b->text().trimmed());
    PushButton9->setAccessibleName(QStringLiteral("Choose the output folder"));
    ListView1->setAccessibleName(QStringLiteral("Excel files to translate"));
    Text1->setAccessibleName(QStringLiteral("Output folder"));
    ProgressBar1->setAccessibleName(QStringLiteral("Progress"));
    Combo1->setAccessibleName(QStringLiteral("Translation direction"));

    // Keyboard: Ctrl+O adds files, F1 is Help, Ctrl+Enter starts; Delete on the list
    // removes the selected entry (ListView1_KeyDown).
    const auto shortcut = [this](QKeySequence keys, QPushButton* button) {
        auto* s = new QShortcut(keys, this);
        connect(s, &QShortcut::activated, button, &QPushButton::click);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), PushButton1);
    shortcut(QKeySequence(Qt::Key_F1), PushButton4);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), PushButton2);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), PushButton2);
    PushButton1->setToolTip(QStringLiteral("Ctrl+O"));
    PushButton4->setToolTip(QStringLiteral("F1"));
    PushButton2->setToolTip(QStringLiteral("Ctrl+Enter"));

    connect(PushButton1, &QPushButton::clicked, this, &Form1::PushButton1_Click);
    connect(PushButton2, &QPushButton::clicked, this, &Form1::PushButton2_Click);
    connect(PushButton3, &QPushButton::clicked, this, &Form1::PushButton3_Click);
    connect(PushButton4, &QPushButton::clicked, this, &Form1::PushButton4_Click);
    connect(PushButton5, &QPushButton::clicked, this, &Form1::PushButton5_Click);
    connect(PushButton6, &QPushButton::clicked, this, &Form1::PushButton6_Click);
    connect(PushButton7, &QPushButton::clicked, this, &Form1::PushButton7_Click);
    connect(PushButton8, &QPushButton::clicked, this, &Form1::PushButton8_Click);
    connect(PushButton9, &QPushButton::clicked, this, &Form1::PushButton9_Click);

    connect(Combo1, &QComboBox::currentIndexChanged, this, [this](int) { Combo1_Click(); });
    const auto onChosen = [this](QRadioButton* option, void (Form1::*handler)()) {
        connect(option, &QRadioButton::toggled, this, [this, handler](bool checked) {
            if (checked)
                (this->*handler)();
        });
    };
    onChosen(Option1, &Form1::Option1_Click);
    onChosen(Option2, &Form1::Option2_Click);
    onChosen(Option3, &Form1::Option3_Click);
    onChosen(Option4, &Form1::Option4_Click);
    onChosen(Option5, &Form1::Option5_Click);
    connect(Text1, &QLineEdit::textChanged, this, [this](const QString&) { Text1_Change(); });

    connect(ListView1, &FileListView::MouseDown, this, &Form1::ListView1_MouseDown);
    connect(ListView1, &FileListView::ItemClick, this, &Form1::ListView1_ItemClick);
    connect(ListView1, &FileListView::MouseMove, this, &Form1::ListView1_MouseMove);
    connect(ListView1, &FileListView::MouseUp, this, &Form1::ListView1_MouseUp);
    connect(ListView1, &FileListView::DblClick, this, &Form1::ListView1_DblClick);
    connect(ListView1, &FileListView::KeyDown, this, &Form1::ListView1_KeyDown);
    connect(ListView1, &FileListView::FilesDropped, this, &Form1::ListView1_OLEDragDrop);

    // The pointer rules watch mouse moves over the window, its frames, Text1 and the
    // push buttons (the list applies its own rule).
    setMouseTracking(true);
    installEventFilter(this);
    for (QWidget* w : std::initializer_list<QWidget*> { Frame1, Frame2, Frame3, Frame5, Text1,
             PushButton1, PushButton2, PushButton3, PushButton4, PushButton5, PushButton6,
             PushButton7, PushButton8, PushButton9 }) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }
}

// --- Pointer -------------------------------------------------------------------

void Form1::SetMousePointer(Pointer pointer)
{
    m_pointer = pointer;
    applyPointer();
}

void Form1::applyPointer()
{
    switch (m_pointer) {
    case Pointer::Default:
        setCursor(Qt::ArrowCursor);
        break;
    case Pointer::Hourglass:
        setCursor(Qt::WaitCursor);
        break;
    case Pointer::Custom:
        // Without an image the custom pointer looks like the default one.
        setCursor(m_hasCustomImage ? m_customCursor : QCursor(Qt::ArrowCursor));
        break;
    }
}

bool Form1::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() != QEvent::MouseMove || IsBusy())
        return QWidget::eventFilter(watched, e);
    auto* widget = qobject_cast<QWidget*>(watched);
    const auto* move = static_cast<QMouseEvent*>(e);
    // A move that a child passed up to its parent belongs to the child: controls
    // without a rule (the list box, the options, the progress bar) change nothing.
    if (!widget || widget->childAt(move->position().toPoint()))
        return QWidget::eventFilter(watched, e);
    if (qobject_cast<QPushButton*>(widget)) {
        if (m_pointer != Pointer::Custom)
            SetMousePointer(Pointer::Custom);
    } else if (m_pointer != Pointer::Default) {
        SetMousePointer(Pointer::Default);
    }
    return QWidget::eventFilter(watched, e);
}

// --- ConversionHost ----------------------------------------------------------------

int Form1::DirectionIndex() const { return Combo1->currentIndex(); }

void Form1::SetProgressBar1(int mVal)
{
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(qBound(0, mVal, 100));
}

void Form1::SetProgressText(const QString& text)
{
    m_progressText = text;
    // The bar would read %p, %v and %m as its own placeholders: a word joiner keeps
    // such letters in a cell's text as they are.
    QString format = text;
    static const QRegularExpression placeholder(QStringLiteral("%([pvm])"));
    format.replace(placeholder, QStringLiteral("%\u2060\\1"));
    ProgressBar1->setFormat(format);
}

void Form1::ProcessEvents() { QCoreApplication::processEvents(); }

// --- Settings ------------------------------------------------------------------------

void Form1::saveSetting(const char* key, const QString& value)
{
    try {
        settings::SaveSetting(key, value);
    } catch (const Failure& f) {
        // Said once: a handler that runs on every keystroke must not bury the user
        // in boxes.
        if (!m_storeWarningShown) {
            m_storeWarningShown = true;
            MsgBox(QString::fromUtf8(f.description())
                + QStringLiteral("\r\rYour choices work for now but will not be remembered."));
        }
    }
}

// --- Shutdown --------------------------------------------------------------------

void Form1::closeEvent(QCloseEvent* e)
{
    // Form_Unload: the program ends at once, also in the middle of a run.
    EndProgram(0);
    e->accept();
}

} // namespace tavrello
