#!/usr/bin/env bash
# Two house rules that nothing else would hold:
#  - every write of the settings file goes through tb::ConfigSave (src/core/ConfigSave.cpp); the
#    platform's writers are called nowhere else in src/ but in the platform itself;
#  - tb_core is free of widgets: src/core includes only core/ and platform/ headers and no Qt
#    Widgets header, and its library links no widget library (the platform has none either).
# Exits non-zero and names each offending line.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0

# Lines that are not comments and call one of the platform's settings-file writers.
writers='WriteProfileString|DeleteProfileKey|DeleteProfileSection|ProfileBatch|WritePrivateProfileString'
if hits=$(grep -rnE --include='*.cpp' --include='*.h' "\\b(${writers})\\b" src |
          grep -vE '^src/platform/|^src/core/ConfigSave\.(cpp|h):' |
          grep -vE '^[^:]+:[0-9]+:\s*//'); then
    echo "Settings-file writes that bypass tb::ConfigSave (use ConfigSave and Commit):"
    echo "$hits"
    status=1
fi

# The Qt Widgets headers, from the installed Qt; a fixed list where it cannot be found.
widgets_dir=$(ls -d /usr/include/*/qt6/QtWidgets /usr/include/qt6/QtWidgets 2>/dev/null | head -1 || true)
if [ -n "$widgets_dir" ]; then
    widget_headers=$(ls "$widgets_dir" | grep -v '\.h$' | paste -sd'|')
else
    widget_headers='QApplication|QWidget|QMessageBox|QDialog|QLabel|QPushButton|QComboBox|QLineEdit'
fi
widget_headers="QtWidgets|${widget_headers}"
for dir in src/core src/platform; do
    if hits=$(grep -rnE --include='*.cpp' --include='*.h' \
              "^\\s*#\\s*include\\s*<(${widget_headers})(/[^>]*)?>" "$dir"); then
        echo "Widget headers in $dir (it must build without Qt Widgets):"
        echo "$hits"
        status=1
    fi
done
if hits=$(grep -rnE --include='*.cpp' --include='*.h' '^\s*#\s*include\s*"' src/core |
          grep -vE '#\s*include\s*"(core|platform)/'); then
    echo "src/core includes only core/ and platform/ headers:"
    echo "$hits"
    status=1
fi
for lists in src/core/CMakeLists.txt src/platform/CMakeLists.txt; do
    if hits=$(grep -nE 'Widgets|tb_platform_ui' "$lists" | grep -vE '^[0-9]+:\s*#'); then
        echo "$lists links a widget library:"
        echo "$hits"
        status=1
    fi
done

exit $status
