#pragma once
// The program's one list of subsystems.
#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "commands/registry.h"
#include "commands/subsystem.h"

namespace qs::program {

// Every subsystem in start order: the order of their setup work and setup
// tasks, and of command registration.
std::vector<Subsystem> program_subsystems();

// The exit sequence by subsystem name: the miner stops first, then the
// pairing channel's actions (its tick and the phones' messages, which ask
// the wallet and the node and may send: they stop before the node does),
// then the node services, then the map listing is withdrawn, then the
// tunnel.
inline constexpr std::array<std::string_view, 5> kExitOrder = {"mining", "pairing", "node", "map", "shop_server"};

// Registers every subsystem's commands.
void register_all_commands(Registry& registry);
// The registry of every command; its problems are logged.
std::shared_ptr<const Registry> build_command_registry();

// Runs every subsystem's route hook once, then closes the route table: a
// route added after this fails.
void add_all_routes(const std::vector<Subsystem>& list);

// Installs every subsystem's wiring and hands the list to the start order
// and the exit sequence (the program's entry, before run()).
void install_subsystems();

}  // namespace qs::program
