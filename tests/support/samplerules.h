#pragma once

// The smallest useful rules.xml, exactly as the writer lays it out: one rule
// (id 2 after loading) with a texture sub-rule (3) and a tree sub-rule (4).
inline constexpr char kSampleRules[] =
    "<?xml version=\"1.0\"?>\n"
    "<ruledata>\n"
    "   <rule type=\"Rule\" name=\"New Rule\" value=\"Standard Rule\">\n"
    "      <item type=\"Texture\" name=\"Sand\" value=\"Tx_sand_01.tga\" condition=\"1\">\n"
    "      </item>\n"
    "      <item type=\"Tree\" name=\"flora_tree_wg_01\" value=\"f\\Flora_tree_WG_01.NIF\" "
    "condition=\"1\" spacing=\"1\" scale=\"1.0\" fuzz=\"0\" rotationX=\"0\" rotationY=\"0\" "
    "rotationZ=\"0\" zadjust=\"0\">\n"
    "      </item>\n"
    "   </rule>\n"
    "</ruledata>\n";
