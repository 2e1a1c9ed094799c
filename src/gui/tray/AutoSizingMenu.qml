import QtQuick
import QtQuick.Controls

// A menu as wide as its widest entry; a width set by its user wins.
Menu {
    width: {
        let widest = 0;
        let padding = 0;
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i);
            if (!item)
                continue;
            widest = Math.max(item.implicitWidth, widest);
            padding = Math.max(item.padding, padding);
        }
        return widest + padding * 2;
    }
}
