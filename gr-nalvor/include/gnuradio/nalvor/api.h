// Symbol visibility of the module's library, libgnuradio-nalvor.
#ifndef INCLUDED_NALVOR_GR_API_H
#define INCLUDED_NALVOR_GR_API_H

#include <gnuradio/attributes.h>

#ifdef gnuradio_nalvor_EXPORTS
#define NALVOR_GR_API __GR_ATTR_EXPORT
#else
#define NALVOR_GR_API __GR_ATTR_IMPORT
#endif

#endif
