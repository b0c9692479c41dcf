/*
 * Defines the interface's virtual destructor out of line.
 */
#include "pipes/ipipedocument.h"

IPipeDocument::~IPipeDocument() = default;
