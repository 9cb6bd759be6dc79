#pragma once
// Field properties: Record > "&Field properties" on the focused view's field (the list's
// current column, the record view's current row), the list's "&Field properties..." and the
// record view's. Each saves the current record first; every apply runs inside a refresh batch.
// The idle work pauses while the form shows.

#include "dialogs/fieldpro/dlg_fieldpro.h"
#include "dialogs/functions/dlg_functions.h"
#include "ui/commands/feature.h"

namespace qv {

class TZTListViewModel;

class FieldProFeature : public DialogFeature<TdlgFieldPro> {
  public:
    explicit FieldProFeature(FeatureHost& host);
    void setForms(DialogForms* forms) override;

    // From a list: its result and its current column's field.
    void fromList(TZTListViewModel& list);
    // From a record view: a result on its set and the row's field.
    void fromRecord(ZTFile* file, uint32_t setID, uint32_t fieldID);

  private:
    bool apply();

    // The formula page's f(x): Insert function over the field's database, set and record.
    TdlgFunctions functions_;
};

}  // namespace qv
