#pragma once

// What an error's sentence says beyond its kind: the part of a document it
// concerns, what would be lost, why something cannot be done. Each is a
// phrase composed into the sentence in one place (tramonel_error.cpp); the
// code that meets the failure names it and writes no Spanish of its own.

namespace tramonel {

enum class Detail {
    None,
    // Content MuPDF's writer would not keep whole (CopyLoss, SaveLoss)
    NameCut,            // a name longer than 127 bytes, cut while parsing
    EmptyName,
    IntegerTooLarge,    // beyond 32 bits
    NumberTooLarge,     // a real beyond single precision's range
    NestedTooDeep,
    PageTreeTooDeep,    // (PagesUnreadable) its page tree nested past what is followed
    UnreadableObject,   // value: its number
    // What of a PDF could not be copied (CopyDamaged)
    Catalog,
    Layers,
    Structure,
    Form,
    Bookmarks,
    PageLabels,
    Attachments,
    PdfaProfile,
    // What there was no memory for (NoMemory)
    CompletingMerged,
    FinishingOperation,
    // Why a signed form cannot be locked (Signed)
    Certified,
    NeedsRewrite,
    PageTreeDamaged,
    LockedFieldScripts,
    // What of an XFA form cannot be read (XfaDamaged)
    XfaTemplateCompressed,
    XfaTemplateNotXml,
    XfaTemplateSplit,   // a template that begins in one packet and ends in another
    // Why a save failed (CannotSave; else value: the system's reason)
    PdfLibraryError,
    // Why LibreOffice's profile could not be made (NoConverterProfile; else value: the reason)
    FolderNotCreated,
    // Why a workbook cannot be read (NotWorkbook); value: a part or sheet, where named
    NotZip,
    ZipDamaged,
    PartNamesWrong,
    MissingPart,
    PartUnreadable,
    PartDamaged,
    PartTooLarge,
    PartDtd,
    PartXmlWrong,
    NoWorkbookPart,
    PartNotWorkbook,
    NoWorksheets,
    MissingSheet,
    SheetDtd,
    SheetXmlIncomplete,
    SheetXmlWrong,
    SheetTooLargeOrDamaged,
    SheetWithoutCells,
    SheetSecondPrefix,
    SheetUtf16,
    SheetNotWorksheet,
    // What is too large (TooLarge)
    SheetOver16GiB,
};

}  // namespace tramonel
