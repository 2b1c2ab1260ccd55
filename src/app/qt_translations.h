#pragma once

class QCoreApplication;

// Gives the toolkit's own texts (file dialogs, standard buttons, context menus of text fields)
// in French, from Qt's translation catalogue. False when the catalogue is not installed: the
// toolkit then keeps its English texts and the program runs on.
bool install_qt_french_translations(QCoreApplication *app);
