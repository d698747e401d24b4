// Lossless pictures in a cairo PDF as Flate streams deflated elsewhere (on all cores), not by cairo itself.
//
// cairo's PDF surface embeds JPEG bytes attached to a picture as they are, but deflates every other
// picture itself, on one thread, as the document is finished. So each picture gets a stand-in: the least
// of a JPEG from which cairo reads the picture's size, with a tag. Once cairo has written the document into
// memory, swapStandIns puts the real stream in each stand-in's place and mends the filter, the length
// and the cross-reference table. Pure functions on bytes; safe on any thread.
#pragma once

#include <string>
#include <vector>

// The stand-in of a w x h picture (1 .. 65535 a side), found again by its tag (unique in the document).
std::vector<unsigned char> pdfStandIn(int w, int h, const std::string& tag);

// A picture to put in place of its stand-in: a zlib stream of PNG-filtered 8-bit RGB rows of `columns`
// pixels (deflatePngRows, rasterfiles.h), borrowed for the call.
struct PdfPicture {
    std::string tag;
    int w = 0, h = 0;
    const std::vector<unsigned char>* flate = nullptr;
};

// pdf (a whole file as cairo 1.16 writes it: one cross-reference table, each stand-in's stream length in
// an object of its own) with every picture's stand-in replaced. False, with pdf unchanged, when a stand-in
// is missing, found twice, or not where cairo writes it, or the file is laid out otherwise.
bool swapStandIns(std::vector<unsigned char>& pdf, const std::vector<PdfPicture>& pictures);
