// SPDX-License-Identifier: GPL-3.0-or-later
// The editor area, the status line and the window title.
#include "app/quillet_app.h"

#include "document/document_constants.h"
#include "document/display_text.h"
#include "document/text/text_area.h"

#include <QGridLayout>

using namespace quillet;

void QuilletApp::_create_editor()
{
    m_editor_frame = new theme::ThemedFrame(0, this);
    m_editor_frame->setAccessibleName(QLatin1String(EDITOR_FRAME_NAME));
    m_layout->addWidget(m_editor_frame, ROW_EDITOR, 0);

    m_editor_grid = new QGridLayout(m_editor_frame);
    m_editor_grid->setContentsMargins(0, 0, 0, 0);
    m_editor_grid->setSpacing(0);
    m_editor_grid->setRowStretch(TEXT_ROW, 1);
    m_editor_grid->setColumnStretch(TEXT_COLUMN, 1);

    text = new TextArea(m_editor_frame);
    text->set_editor_font(editor_font(zoom_size));
    const theme::TextAreaColors &colors = theme::text_area_colors(theme::Appearance::Dark);
    text->set_colors(colors.background, colors.text, colors.caret);
    m_editor_grid->addWidget(text, TEXT_ROW, TEXT_COLUMN);

    vsb = new theme::ThemedScrollBar(Qt::Vertical, m_editor_frame);
    m_editor_grid->addWidget(vsb, TEXT_ROW, VSB_COLUMN);
    hsb = new theme::ThemedScrollBar(Qt::Horizontal, m_editor_frame);
    m_editor_grid->addWidget(hsb, HSB_ROW, TEXT_COLUMN);
    text->link_scrollbar(Qt::Vertical, vsb);
    text->link_scrollbar(Qt::Horizontal, hsb);

    // Typing goes to the text from the first moment.
    text->setFocus();

    connect(text, &TextArea::content_changed, this, [this] { on_modified(); });
    connect(text, &TextArea::key_released, this, [this] { update_status(); });
    connect(text, &TextArea::mouse_released, this, [this] { update_status(); });
    // A screen reader moves the caret itself (reading all, reviewing), and the status bar it
    // reads next must say where the caret now is.
    connect(text, &TextArea::moved_by_assistive_technology, this, [this] { update_status(); });
    // What goes into a document whose encoding cannot store every character is looked at as it
    // goes in, so that Save needs to look the whole text through only after it may not fit.
    connect(
        text, &TextArea::about_to_insert, this,
        [this](QByteArrayView inserted) {
            if (!_text_may_not_fit_encoding && is_single_byte(file_encoding)
                && !TextEncoder(file_encoding).encode(inserted, nullptr))
                _text_may_not_fit_encoding = true;
        },
        Qt::DirectConnection);
}

void QuilletApp::_create_statusbar()
{
    statusbar = new theme::ThemedFrame(0, this);
    // A status bar, so a screen reader's "read the status bar" command finds the status line.
    statusbar->set_accessible_role(QAccessible::StatusBar);
    statusbar->setAccessibleName(QLatin1String(STATUSBAR_NAME));
    statusbar->setFixedHeight(STATUSBAR_HEIGHT);
    m_layout->addWidget(statusbar, ROW_STATUSBAR, 0);

    auto *grid = new QGridLayout(statusbar);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(0, 1);

    status = new theme::ThemedLabel(QLatin1String(STATUS_READY), statusbar);
    status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status->setContentsMargins(STATUS_MARGIN_X, STATUS_MARGIN_Y, STATUS_MARGIN_X,
                               STATUS_MARGIN_Y);
    grid->addWidget(status, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
}

void QuilletApp::on_modified()
{
    // The text area reports each change exactly once, so no re-arming flag is needed.
    _modified_since_save = true;
    m_session_discarded = false; // a new change has not been answered for
    _update_title();
    update_status();
}

void QuilletApp::update_status()
{
    // A command that waits for an Open or a Save says so until that is over.
    if (!m_job_note.isEmpty()) {
        status->setText(m_job_note);
        return;
    }
    status->setText(status_text(text->cursor_line(), text->cursor_column() + 1,
                                text->char_count(), wrap_var, _encoding_label()));
}

QString QuilletApp::_encoding_label() const
{
    if (file_encoding != TextEncoding::utf8)
        return encoding_name(file_encoding);
    // A UTF-8 file's mark is a character of the text, which Save writes like any other: the
    // status line says what the file gets, whatever the file had.
    if (text->bytes(0, 3) != QByteArrayView("\xEF\xBB\xBF"))
        return {};
    return QLatin1String(UTF8_WITH_BOM_NAME);
}

void QuilletApp::_update_title()
{
    setWindowTitle(window_title(filepath, _modified_since_save));
    // A screen reader names the text area after its document; Qt announces every new name,
    // so it is set only when it changes.
    const QString name = document_name(filepath);
    if (text->accessibleName() != name)
        text->setAccessibleName(name);
}
