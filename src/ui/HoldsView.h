// SPDX-License-Identifier: MIT
#pragma once

#include "platform/HoldReader.h"

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace orvane {

/// A collapsible section of the control panel: who keeps the computer awake now, as the system's
/// lists show it, Orvane's own marked and day-old holds marked as possibly forgotten. It reads the
/// lists when asked (`refresh`, when the panel opens), never by itself.
class HoldsView : public QWidget
{
    Q_OBJECT

public:
    /// `now` gives the wall-clock seconds that the holds' ages are measured against.
    HoldsView(HoldReader &reader, std::function<double()> now, QWidget *parent = nullptr);

    /// Reads the lists anew and shows them.
    void refresh();

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

    QToolButton *toggleButton() const { return m_toggle; }
    /// One text per row shown in the list, its lines joined by '\n' (for tests and screen readers).
    QStringList rowTexts() const;

private:
    void rebuild();

    HoldReader &m_reader;
    std::function<double()> m_now;
    HoldList m_list;
    bool m_expanded = false;
    QToolButton *m_toggle;
    QWidget *m_body;
    QVBoxLayout *m_rows;
};

} // namespace orvane
