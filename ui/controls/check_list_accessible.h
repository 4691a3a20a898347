// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a screen reader sees of the file list: a list whose first item is the
// tick-all box and whose other items are the rows, each a check box named by
// its path. Their toggle action ticks or unticks (the toolkit's own table
// cells toggle the selection instead, and its header is not exposed).

class QAccessibleInterface;
class QObject;
class QString;

QAccessibleInterface* checkListAccessible(const QString& className, QObject* object);
