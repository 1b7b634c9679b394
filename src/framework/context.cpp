/*
 * Chooses where pages load from by the configuration's development flag.
 */
#include "framework/context.hpp"

namespace kestrawind::framework {

const Url& ApplicationContext::effective_frontend_location() const {
    return config.development ? config.dev_location : config.frontend_location;
}

}  // namespace kestrawind::framework
