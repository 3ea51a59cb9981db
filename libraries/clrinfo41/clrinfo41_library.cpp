// CLRINFO41: the Italian edition of the model table behind the PM_ exports.
#include "modeldb/model_records.h"

namespace modeldb {
const Edition& LibraryEdition() { return ItalianEdition(); }
}  // namespace modeldb
