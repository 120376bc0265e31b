/*
 * Picks the scatter node a command works on from the two node lists that LoadScene fills, and
 * reports each failed choice as its own InputError.
 */
#include "app/scatter_node.h"

#include "app/commands.h"

INode* ChooseScatterNode(const LoadedScene& scene, const std::string& wanted) {
  if (!wanted.empty()) {
    for (INode* node : scene.nodes) {
      if (wanted != node->GetName()) continue;
      // Build puts the same pointers in both lists, so comparing addresses is enough to tell a
      // scatter node.
      for (INode* s : scene.scatterNodes) {
        if (s == node) return node;
      }
      throw InputError{scene.path + ": the node \"" + wanted + "\" is not a scatter object"};
    }
    throw InputError{scene.path + ": no node is named \"" + wanted + "\""};
  }
  if (scene.scatterNodes.size() == 1) return scene.scatterNodes[0];
  if (scene.scatterNodes.empty()) throw InputError{scene.path + ": the scene has no scatter object"};
  std::string names;
  // Nodes A and B give "A", "B": only the first name goes without the comma.
  for (INode* s : scene.scatterNodes) names += (names.empty() ? "\"" : ", \"") + std::string(s->GetName()) + "\"";
  throw InputError{scene.path + ": the scene has several scatter objects (" + names + "); choose one with --node"};
}
