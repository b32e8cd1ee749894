#pragma once

// The ER diagram's answer: the data the project service builds, as JSON.

#include "json/value.h"
#include "project/service/service.h"

namespace plivex::ui {

using project::BuildERData;
using project::EREdge;
using project::ERData;
using project::ERNode;
using project::ERProperty;
using project::FilterERForSchema;
using project::RelationLabel;

// The answer's JSON form: empty lists are null.
json::Value ERDataJson(const ERData& data);

}  // namespace plivex::ui
