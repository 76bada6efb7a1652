// sgf: our library for SGF game records (FF[4], Go). It reads SGF text held in
// memory into a tree of games, nodes, properties and typed values, and writes such
// a tree back to text; it never opens a file. Reading is lenient (players' files
// are often dirty), writing strict; neither recurses per node, so very long games
// and deeply nested variations are safe.
//
// Headers:
//   sgf/PropertyType.h  PropertyType (FF[4] listing order: B 0, W 3, C 8, BM 16,
//                       CR 21, LB 23, MA 25, SQ 27, TR 28, RE 48 ...), names
//   sgf/Value.h         Value (raw text + typed reading), Color, Double, BoardSize, GoMove
//   sgf/Property.h      Property
//   sgf/Tree.h          Node, Game, Document
//   sgf/GameResult.h    GameResult (RE parsed)
//   sgf/Reader.h        readDocument -> ReadResult {valid, document, messages, charset}
//                       (optionally telling how far it is done with the text);
//                       readSummaries -> each game's root, first child and main-line moves
//   sgf/Writer.h        writeDocument (to a string or a stream), writeGame
//
// For code that was written against libsgfc++, the calls map like this:
//   SgfcPlusPlusFactory::CreateDocumentReader()->ReadSgfContent(text)
//                                         readDocument(text)
//   ISgfcDocumentReadResult::IsSgfDataValid / GetDocument
//                                         ReadResult::valid / ReadResult::document
//   SgfcPlusPlusFactory::CreateDocumentWriter()->WriteSgfContent(doc, text)
//                                         text = writeDocument(*doc)
//   SgfcPlusPlusFactory::CreateDocument() / CreateDocument(game)
//                                         std::make_shared<Document>() / (game)
//   ISgfcDocument::GetGames / AppendGame  Document::games / appendGame
//   SgfcPlusPlusFactory::CreateGame()     std::make_shared<Game>() (empty root node)
//   ISgfcGame::GetRootNode                Game::root
//   ISgfcGame::GetBoardSize, SgfcBoardSize
//                                         Game::boardSize, BoardSize {columns, rows}
//   SgfcPlusPlusFactory::CreateNode()     makeNode() (a NodePtr)
//   ISgfcGame::GetTreeBuilder()->AppendChild(parent, child)
//                                         parent->appendChild(child)
//   ISgfcTreeBuilder::InsertChild(parent, child, reference)
//                                         parent->insertChild(child, reference)
//                                         (moves a child of the same parent; false
//                                         instead of a throw for a bad reference)
//   ISgfcNode::GetFirstChild / GetChildren / HasChildren / GetParent
//                                         Node::firstChild / children (a span) /
//                                         hasChildren / parent
//   ISgfcNode::GetProperties / SetProperties
//                                         Node::properties (a span; propertyList()
//                                         gives a vector copy to edit) / setProperties
//                                         (false instead of a throw when two properties
//                                         share a type; putProperty and removeProperty
//                                         never meet that case)
//   ISgfcPropertyFactory::CreateProperty(type[, value])
//                                         Property(type[, value]); by name: Property(name)
//   ISgfcPropertyFactory::CreateBoardSizeProperty(number)
//                                         Property::boardSize(BoardSize{n, n})
//   ISgfcProperty::GetPropertyType / GetPropertyName
//                                         Property::type / name
//   ISgfcProperty::GetPropertyValue / GetPropertyValues / SetPropertyValues
//                                         Property::value (null when none) / values (a
//                                         span) / setValues
//   ISgfcPropertyValueFactory::CreateSimpleTextPropertyValue(text)   Value::simpleText(text)
//   ISgfcPropertyValueFactory::CreateNumberPropertyValue(n)          Value::number(n)
//   ISgfcPropertyValueFactory::CreateRealPropertyValue(r)            Value::real(r)
//   ISgfcPropertyValueFactory::CreateGoStonePropertyValue(point, ...) Value::stone(point)
//   ISgfcPropertyValueFactory::CreateGoMovePropertyValue(point, size, color)
//                                         Value::move(point, size, color)
//   ISgfcPropertyValueFactory::CreateGoMovePropertyValue(color)      Value::pass(color)
//   dynamic casts to the value interfaces (told apart by kind):
//     ISgfcSinglePropertyValue::GetRawValue         Value::raw (unescaped text)
//     ISgfcNumberPropertyValue::GetNumberValue      Value::number  (optional)
//     ISgfcRealPropertyValue::GetRealValue          Value::real
//     ISgfcSimpleTextPropertyValue::GetSimpleTextValue  Value::simpleText
//     ISgfcTextPropertyValue::GetTextValue          Value::text
//     ISgfcColorPropertyValue::GetColorValue        Value::color
//     ISgfcDoublePropertyValue::GetDoubleValue      Value::doubleValue
//     ISgfcStonePropertyValue::GetStoneValue        Value::stone (point text)
//     ISgfcPointPropertyValue (markup)              Value::point
//     ISgfcGoMovePropertyValue::GetGoMove           Value::move -> GoMove {pass, color, point}
//     ISgfcComposedPropertyValue::GetValue1/2       Value::isComposed, first, second
//   SgfcGameResult::FromPropertyValue(text)         GameResult::fromText(text)
//     SgfcGameResultType / SgfcWinType               ResultType / WinType
//
// Failures are results (ReadResult::valid, false from refused tree changes); the
// library throws nothing but std::bad_alloc.
// Thread safety: none of its own; a tree is read or changed by one thread at a time.
#pragma once

#include "sgf/GameResult.h"
#include "sgf/Property.h"
#include "sgf/PropertyType.h"
#include "sgf/Reader.h"
#include "sgf/Tree.h"
#include "sgf/Value.h"
#include "sgf/Writer.h"
