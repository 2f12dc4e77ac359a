// What one run of the program is set up with once start-up has decided it:
// where the model is served and everything the agent needs. Both modes take
// it whole.
#pragma once

#include "agent/model.h"
#include "agent/settings.h"

struct Session {
  agent::ModelEndpoint model;
  agent::Settings agent;
};
