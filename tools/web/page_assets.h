// The page's own files, built into the tool so that it serves nothing else
// and needs nothing installed beside it.
#ifndef NALVOR_WEB_PAGE_ASSETS_H
#define NALVOR_WEB_PAGE_ASSETS_H

#include <cstddef>

namespace nalvor_web {

struct CAsset {
    const char* m_pPath; // as requested: "/", "/app.js", ...
    const char* m_pType; // Content-Type
    const unsigned char* m_pData;
    std::size_t m_nSize;
};

// The assets, ending with one whose m_pPath is null.
const CAsset* PageAssets();

} // namespace nalvor_web

#endif
