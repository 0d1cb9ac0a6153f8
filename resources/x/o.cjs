/* Tavrello's skin: a Qt style sheet, applied to the main window at start-up.
   Delete this file (x/o.cjs beside the program) for the plain white look. */

QWidget#Form1 {
    background-color: #f3f6fa;
}

QGroupBox {
    background: transparent;
    border: 1px solid #c8d3e0;
    border-radius: 6px;
    margin-top: 8px;
}
QGroupBox::title {
    subcontrol-origin: margin;
    subcontrol-position: top left;
    left: 9px;
    padding: 0 4px;
    color: #28476c;
}
QGroupBox#Frame3 {
    margin-top: 4px;
    border-color: #d7dfe9;
    background-color: #f8fafd;
}
QGroupBox#Frame3:disabled {
    background-color: transparent;
}

QRadioButton {
    background: transparent;
    color: #1f2d3d;
}
QRadioButton:disabled {
    color: #98a3b0;
}
QRadioButton::indicator {
    width: 12px;
    height: 12px;
    border: 1px solid #7f8fa4;
    border-radius: 7px;
    background-color: #ffffff;
}
QRadioButton::indicator:hover {
    border-color: #3f77bd;
}
QRadioButton::indicator:checked {
    border-color: #2a6dbb;
    background-color: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5,
                                      stop:0 #2a6dbb, stop:0.5 #2a6dbb,
                                      stop:0.62 #ffffff, stop:1 #ffffff);
}

QPushButton {
    color: #1f2d3d;
    background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #e5ebf3);
    border: 1px solid #a9b7c9;
    border-radius: 5px;
    padding: 1px 10px;
}
QPushButton:hover {
    background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #d9e6f6);
    border-color: #5b8fd0;
}
QPushButton:pressed {
    background-color: #cadbf1;
    border-color: #3f77bd;
}
QPushButton:disabled {
    color: #98a3b0;
    background-color: #eef1f5;
    border-color: #d3dae3;
}

/* The one action that does the work stands out. */
QPushButton#PushButton2 {
    color: #ffffff;
    background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3f8ddc, stop:1 #2a6dbb);
    border: 1px solid #215a9b;
}
QPushButton#PushButton2:hover {
    background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #56a0e8, stop:1 #337ccc);
}
QPushButton#PushButton2:pressed {
    background-color: #235d9f;
}

QTreeWidget#ListView1 {
    background-color: #ffffff;
    alternate-background-color: #f6f8fb;
    border: 1px solid #a9b7c9;
    border-radius: 4px;
    selection-background-color: #2a6dbb;
    selection-color: #ffffff;
}
QHeaderView::section {
    background-color: #e8eef6;
    color: #28476c;
    border: none;
    border-bottom: 1px solid #c8d3e0;
    border-right: 1px solid #c8d3e0;
    padding: 3px 6px;
}

QComboBox, QLineEdit {
    background-color: #ffffff;
    color: #1f2d3d;
    border: 1px solid #a9b7c9;
    border-radius: 4px;
    padding: 1px 6px;
}
QComboBox:hover, QLineEdit:hover {
    border-color: #5b8fd0;
}
QLineEdit:disabled {
    background-color: #eef1f5;
    color: #8a96a4;
}
QComboBox QAbstractItemView {
    background-color: #ffffff;
    selection-background-color: #2a6dbb;
    selection-color: #ffffff;
}

QProgressBar {
    background-color: #ffffff;
    color: #1f2d3d;
    border: 1px solid #a9b7c9;
    border-radius: 5px;
    text-align: center;
}
QProgressBar::chunk {
    border-radius: 4px;
    background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #8cc2f2, stop:1 #4f94da);
}

QToolTip {
    color: #1f2d3d;
    background-color: #fffbe6;
    border: 1px solid #d9c98a;
}
