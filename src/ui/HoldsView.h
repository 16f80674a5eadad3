// SPDX-License-Identifier: MIT
#pragma once

#include "platform/HoldReader.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace orvane {

/// A collapsible section of the control panel: who keeps the computer awake now, as the system's
/// lists show it, Orvane's own marked and day-old holds marked as possibly forgotten. It reads the
/// lists when asked (`refresh`, when the panel opens), never by itself, and off the main thread:
/// the reads are blocking bus calls, and the panel must open at once however slow a service is.
class HoldsView : public QWidget
{
    Q_OBJECT

public:
    /// `now` gives the wall-clock seconds that the holds' ages are measured against.
    HoldsView(std::shared_ptr<HoldReader> reader, std::function<double()> now, QWidget *parent = nullptr);

    /// Reads the lists anew and shows them when the read is done (`listShown`). A refresh asked for
    /// while a read runs reads once more after it.
    void refresh();

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

    QToolButton *toggleButton() const { return m_toggle; }
    /// One text per row shown in the list, its lines joined by '\n' (for tests and screen readers).
    QStringList rowTexts() const;

Q_SIGNALS:
    /// A read has finished and its list is shown.
    void listShown();

private:
    void received(const HoldList &list);
    void rebuild();

    std::shared_ptr<HoldReader> m_reader;
    bool m_reading = false;
    bool m_readAgain = false;
    std::function<double()> m_now;
    HoldList m_list;
    bool m_expanded = false;
    QToolButton *m_toggle;
    QWidget *m_body;
    QVBoxLayout *m_rows;
};

} // namespace orvane
