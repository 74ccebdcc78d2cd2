#pragma once

// Form fixtures and field readers shared by the lock's tests and the tables
// of damaged inputs.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>
#include <utility>
#include <vector>

namespace forms {

// A form of two pages ("Uno", "Dos"), each with a text field, whose tree gives
// them their box and font; objects in this order:
// 1 catalog, 2 page tree, 3 font, 4 page, 5 its content, 6 page, 7 its
// content, 8 and 9 the fields, 10 a spare object for odd cases.
std::vector<std::string> two_page_form_objects();

// Those objects with object `index` (1-based) replaced by `body`, for each change.
using Changes = std::vector<std::pair<int, std::string>>;
std::vector<std::string> two_page_form_objects(const Changes& changes);
QByteArray two_page_form(const Changes& changes);

// `pdf` encrypted by qpdf with the encryption `how` names, by default with
// an empty user password (it opens without asking, as owner-password PDFs do).
QByteArray encrypted(const QByteArray& pdf, const QStringList& how, const QString& user = {},
                     const QString& owner = QStringLiteral("propietario"));

// Every field widget as poppler reports it: lines "page\tread-only\tname";
// a protected file opened with `password`.
QStringList poppler_fields(const QString& pdf, const QString& password = {});

// Every field of `locked` read-only for qpdf and poppler (a protected file
// opened with `password`), and as many as expected.
void verify_all_read_only(const QString& locked, int expected_widgets, const QString& password = {});

}  // namespace forms
