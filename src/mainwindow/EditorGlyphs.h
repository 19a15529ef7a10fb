#pragma once
#include <QIcon>

// The pictures of the editor buttons, drawn small and plain (the disabled image is derived).
enum class EditorGlyph { New, Save, SaveAs, Cut, Copy, Paste, Find, Replace, Goto };

QIcon editorGlyph(EditorGlyph glyph, int size);
